#pragma once

#include <QString>
#include <cstdint>

namespace vexa {

/// The kinds of message dialog the program shows; each has its own caption and icon.
enum class DialogType { Warning, Information };

/// The buttons a message dialog can offer (combined as bits).
enum DialogButton : std::uint8_t { kButtonOk = 0x01, kButtonCancel = 0x02 };

/// Which button closed a dialog.
enum class DialogResult { Ok, Cancel };

/// The application title: the main window's caption and the caption of the error report.
inline constexpr const char* kApplicationTitle = "ヴェクサ";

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

/// The error report's text: `message` with a "." appended when it is not empty and its last
/// character sorts after ".".
QString errorReportText(const QString& message);

/// The dialogs as QMessageBox shows them.
class QtMessageDialogs final : public MessageDialogs {
public:
    DialogResult showMessage(const QString& text, DialogType type, std::uint8_t buttons) override;
    void showErrorReport(const QString& message) override;
};

} // namespace vexa
