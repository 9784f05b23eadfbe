#include "StandardInput.h"

#include "WindowsText.h"

#include <iostream>
#include <stdexcept>
#include <windows.h>

namespace vexa {
namespace {

HANDLE inputHandle() { return GetStdHandle(STD_INPUT_HANDLE); }

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

/// One line typed at the console: read as UTF-16, whatever the console's code page.
std::optional<std::string> readConsoleLine(HANDLE console, std::size_t maxBytes) {
    std::wstring line;
    bool any = false;
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        if (!ReadConsoleW(console, &c, 1, &got, nullptr)) {
            throw lastErrorOf("ReadConsoleW");
        }
        if (got == 0 || c == 0x1a) { // the end of the input, or Ctrl+Z
            if (!any) {
                return std::nullopt;
            }
            break;
        }
        any = true;
        if (c == L'\n') {
            break;
        }
        if (c != L'\r') {
            line.push_back(c);
        }
        if (line.size() > maxBytes) { // each UTF-16 unit is at least one byte of UTF-8
            break;
        }
    }
    return utf8FromWide(line);
}

/// One line of a pipe or file, as bytes (UTF-8 from scripts).
std::optional<std::string> readStreamLine(HANDLE input, std::size_t maxBytes) {
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!ReadFile(input, &c, 1, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) { // the writer closed the pipe: its end
                got = 0;
            } else {
                throw lastErrorOf("ReadFile");
            }
        }
        if (got == 0) {
            if (!any) {
                return std::nullopt;
            }
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back(c);
        if (line.size() > maxBytes + 1) { // one more for a "\r" before the line end
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

bool standardInputIsTerminal() { return isConsole(inputHandle()); }

std::optional<std::string> readInputLine(std::size_t maxBytes) {
    const HANDLE input = inputHandle();
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return std::nullopt; // no standard input at all
    }
    return isConsole(input) ? readConsoleLine(input, maxBytes) : readStreamLine(input, maxBytes);
}

struct TerminalEchoOff::Saved {
    DWORD mode = 0;
};

TerminalEchoOff::TerminalEchoOff() : saved_(std::make_unique<Saved>()) {
    if (!GetConsoleMode(inputHandle(), &saved_->mode)) {
        throw lastErrorOf("GetConsoleMode");
    }
    // Echo off needs line input on.
    const DWORD quiet = (saved_->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT;
    if (!SetConsoleMode(inputHandle(), quiet)) {
        throw lastErrorOf("SetConsoleMode");
    }
}

TerminalEchoOff::~TerminalEchoOff() { SetConsoleMode(inputHandle(), saved_->mode); }

// Without echo the console does not show the line end either.
void TerminalEchoOff::lineRead() const { std::cerr << '\n' << std::flush; }

} // namespace vexa
