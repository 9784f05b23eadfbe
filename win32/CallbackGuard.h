#pragma once

#include <exception>
#include <string>

namespace vexa {

/// Runs the work of a procedure that C code calls (a window procedure, a hook): an exception
/// never crosses back into the caller. It is handed to `report` with its message (empty for
/// one that carries none) and `failed` is returned instead; a report that fails itself is
/// dropped.
template <typename Result, typename Work, typename Report>
Result guardedCallback(Work&& work, Report&& report, Result failed) noexcept {
    std::string message;
    try {
        return work();
    } catch (const std::exception& error) {
        try {
            message = error.what();
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        report(message);
    } catch (...) {
    }
    return failed;
}

} // namespace vexa
