#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// The desktop program's command line, as the main window reads it while it is created. Plain
// C++ on UTF-8 text: every toolkit's window and the fuzz target share it.

/// True for a port argument: it begins with "/p:", in either case.
bool isPortArgument(const std::string& argument);
/// True for the start argument: exactly "/s", in either case.
bool isStartArgument(const std::string& argument);

/// Splits `text` into fields the way a delimited string list reads its text, with `delimiter`
/// between fields and the double quote as quote character: characters of codes 1 to 32 around
/// fields are skipped, a field is the longest run of characters other than those and the
/// delimiter (or a quoted text, where two quotes stand for one), a delimiter at the very end adds
/// an empty field, and a run of blanks alone also separates two fields. Works on the UTF-8 bytes:
/// every byte of a character beyond ASCII is 0x80 or more, so no character is split.
std::vector<std::string> splitDelimitedText(const std::string& text, char delimiter);

/// The port a port argument names: its second field (split at ":") as a 32-bit integer, which
/// may be out of the port range. Throws the integer conversion error "'<field>' は整数ではありません"
/// when the field is not an integer.
std::int32_t portArgumentValue(const std::string& argument);

/// What the desktop program's command line asks before anything else: to run, or only to print
/// its usage or its version (which need no display).
enum class DesktopRequest { Run, Help, Version };

/// "-h"/"--help" or "-V"/"--version" anywhere among `arguments` (the first one found counts);
/// otherwise Run, with every argument left to the window.
DesktopRequest desktopRequest(const std::vector<std::string>& arguments);

/// The desktop program's usage text, lines ending in LF.
std::string desktopUsage();

} // namespace vexa
