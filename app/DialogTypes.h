#pragma once

#include <cstdint>
#include <string>

namespace vexa {

/// The kinds of message dialog the program shows; each has its own caption and icon.
enum class DialogType { Warning, Information };

/// The buttons a message dialog can offer (combined as bits).
enum DialogButton : std::uint8_t { kButtonOk = 0x01, kButtonCancel = 0x02 };

/// Which button closed a dialog.
enum class DialogResult { Ok, Cancel };

/// The application title: the main window's caption and the caption of the error report.
inline constexpr const char* kApplicationTitle = "ヴェクサ";

/// The error report's text: `message` (UTF-8) with a "." appended when it is not empty and its
/// last character sorts after ".".
std::string errorReportText(const std::string& message);

} // namespace vexa
