#include "StandardInput.h"

#include "InputLine.h"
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

/// The next byte of a pipe or file (UTF-8 from scripts); nullopt at its end.
std::optional<char> nextByteOf(HANDLE input) {
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) { // the writer closed the pipe: its end
            return std::nullopt;
        }
        throw lastErrorOf("ReadFile");
    }
    return got == 0 ? std::nullopt : std::optional<char>(c);
}

} // namespace

bool standardInputIsTerminal() { return isConsole(inputHandle()); }

std::optional<std::string> readInputLine(std::size_t maxBytes) {
    const HANDLE input = inputHandle();
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return std::nullopt; // no standard input at all
    }
    if (isConsole(input)) {
        return readConsoleLine(input, maxBytes);
    }
    return readLineOf([input] { return nextByteOf(input); }, maxBytes);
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
