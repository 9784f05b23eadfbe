#pragma once

#include "DialogTypes.h"

#include <cstdint>
#include <string>

namespace vexa {

/// The main window's modal boxes: a message with its buttons, and the default error report.
class FormDialogs {
public:
    virtual ~FormDialogs() = default;

    /// A modal message dialog (see MessageDialogs::showMessage).
    virtual DialogResult showMessage(const std::string& text, DialogType type, std::uint8_t buttons) = 0;
    /// The default error report for an error that escaped a handler; `message` is the report text.
    virtual void showErrorReport(const std::string& message) = 0;
};

} // namespace vexa
