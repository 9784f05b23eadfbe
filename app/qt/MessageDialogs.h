#pragma once

#include "DialogTypes.h"

#include <QString>
#include <cstdint>

class QWidget;

namespace vexa {

/// The modal dialogs of the program, behind an interface so that tests answer them.
class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;

    /// Shows `text` in a modal dialog captioned and iconed by `type` ("警告" warning, "情報"
    /// information), with `buttons` ("OK" the default, "キャンセル" the cancel button); returns the
    /// button that closed it (Cancel when closed otherwise). With an `owner` (the window, while it
    /// is on the screen) the dialog belongs to it: modal to that window, centred on it and kept
    /// above it by the window manager; without one it is centred on the screen.
    virtual DialogResult showMessage(QWidget* owner, const QString& text, DialogType type,
                                     std::uint8_t buttons) = 0;
    /// The default error report for an error that escaped a handler: `message` (already passed
    /// through errorReportText) under the application title, with an error icon and "OK"; over
    /// `owner` as showMessage.
    virtual void showErrorReport(QWidget* owner, const QString& message) = 0;
};

/// The dialogs as QMessageBox shows them.
class QtMessageDialogs final : public MessageDialogs {
public:
    DialogResult showMessage(QWidget* owner, const QString& text, DialogType type,
                             std::uint8_t buttons) override;
    void showErrorReport(QWidget* owner, const QString& message) override;
};

} // namespace vexa
