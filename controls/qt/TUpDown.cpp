#include "TUpDown.h"

#include <QMouseEvent>
#include <QToolButton>

namespace vexa {

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setObjectName(QStringLiteral("UpDown"));
    setFocusPolicy(Qt::NoFocus);
    for (const auto& [button, arrow, name, step] :
         {std::tuple{up_, Qt::UpArrow, "UpButton", TUDBtnType::btNext},
          std::tuple{down_, Qt::DownArrow, "DownButton", TUDBtnType::btPrev}}) {
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->installEventFilter(this);
        // pressed() comes at the press and again at every repeat, as the arrows of an
        // up-down control step; clicked() would wait for the release.
        connect(button, &QToolButton::pressed, this, [this, step] { Click(step); });
    }
}

void TUpDown::Click(TUDBtnType button) {
    if (button == TUDBtnType::btNext) {
        if (FPosition >= FMax) {
            return;
        }
        ++FPosition;
    } else {
        if (FPosition <= FMin) {
            return;
        }
        --FPosition;
    }
    emit clicked(button);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int upper = height() / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == up_ || watched == down_) && event->type() == QEvent::MouseButtonRelease) {
        emit mouseReleased();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vexa
