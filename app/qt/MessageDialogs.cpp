#include "MessageDialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace vexa {

namespace {

/// A dialog without parent, so that Qt centres it on the screen.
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

DialogResult QtMessageDialogs::showMessage(const QString& text, DialogType type, std::uint8_t buttons) {
    QMessageBox box;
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

void QtMessageDialogs::showErrorReport(const QString& message) {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    runBox(box, kButtonOk);
}

} // namespace vexa
