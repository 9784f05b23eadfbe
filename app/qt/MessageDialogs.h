#pragma once

#include "DialogTypes.h"

#include <QString>
#include <cstdint>

namespace vexa {

/// The modal dialogs of the program, behind an interface so that tests answer them.
class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;

    /// Shows `text` in a modal dialog centred on the screen, captioned and iconed by `type`
    /// ("警告" warning, "情報" information), with `buttons` ("OK" the default, "キャンセル" the
    /// cancel button); returns the button that closed it (Cancel when closed otherwise).
    virtual DialogResult showMessage(const QString& text, DialogType type, std::uint8_t buttons) = 0;
    /// The default error report for an error that escaped a handler: `message` (already passed
    /// through errorReportText) under the application title, with an error icon and "OK".
    virtual void showErrorReport(const QString& message) = 0;
};

/// The dialogs as QMessageBox shows them.
class QtMessageDialogs final : public MessageDialogs {
public:
    DialogResult showMessage(const QString& text, DialogType type, std::uint8_t buttons) override;
    void showErrorReport(const QString& message) override;
};

} // namespace vexa
