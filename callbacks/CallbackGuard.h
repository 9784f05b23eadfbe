#pragma once

#include <exception>
#include <string>

namespace vexa {

/// Runs the work of a procedure that C code or an event loop calls (a window procedure, a font
/// enumeration's callback, a Qt slot, a timer): an exception never crosses back into the caller.
/// It is handed to `report` with its message (empty for one that carries none) and `failed` is
/// returned instead; a report that fails itself is dropped. Every such entry point in the program
/// goes through this one function.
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

/// The same for work that returns nothing.
template <typename Work, typename Report>
void guardedCallback(Work&& work, Report&& report) noexcept {
    guardedCallback<bool>(
        [&work] {
            work();
            return true;
        },
        report, false);
}

} // namespace vexa
