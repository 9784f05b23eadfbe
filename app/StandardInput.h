#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vexa {

/// Standard input as the password prompt reads it: a terminal (a console on Windows) or a pipe.

/// Whether standard input is a terminal.
bool standardInputIsTerminal();

/// One line of standard input without its line end ("\n" or "\r\n"), in UTF-8; nullopt when the
/// input ends before the line has a byte. Reads nothing after the line end, and stops after
/// `maxBytes` + 1 bytes of a longer line (the caller refuses it). Throws std::runtime_error when
/// the input cannot be read.
std::optional<std::string> readInputLine(std::size_t maxBytes);

/// Turns the terminal's echo off for its lifetime; the line end typed is still shown.
class TerminalEchoOff {
public:
    /// Throws std::runtime_error when the terminal's settings cannot be read or changed.
    TerminalEchoOff();
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

    /// After a line read with the echo off: shows its line end where the terminal does not.
    void lineRead() const;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace vexa
