#include "MessageDialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace vexa {

namespace {

/// A box over `owner`, modal to it alone (Qt centres a dialog on its parent, and the window manager
/// keeps a transient window above the window it belongs to); without one, centred on the screen.
void placeBox(QMessageBox& box, QWidget* owner) {
    if (owner != nullptr) {
        box.setParent(owner, box.windowFlags());
        box.setWindowModality(Qt::WindowModal);
    }
}

DialogResult runBox(QMessageBox& box, std::uint8_t buttons) {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    if ((buttons & kButtonOk) != 0) {
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
    }
    if ((buttons & kButtonCancel) != 0) {
        cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    } else if (ok != nullptr) {
        box.setEscapeButton(ok);
    }
    box.exec();
    return ok != nullptr && box.clickedButton() == ok ? DialogResult::Ok : DialogResult::Cancel;
}

} // namespace

DialogResult QtMessageDialogs::showMessage(QWidget* owner, const QString& text, DialogType type,
                                           std::uint8_t buttons) {
    QMessageBox box;
    placeBox(box, owner);
    switch (type) {
    case DialogType::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("警告"));
        break;
    case DialogType::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("情報"));
        break;
    }
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    return runBox(box, buttons);
}

void QtMessageDialogs::showErrorReport(QWidget* owner, const QString& message) {
    QMessageBox box;
    placeBox(box, owner);
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    runBox(box, kButtonOk);
}

} // namespace vexa
