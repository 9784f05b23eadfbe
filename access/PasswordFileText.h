#pragma once

#include <string>
#include <string_view>

namespace vexa {

/// The text of a password file from its bytes, as editors on each platform save it: UTF-8, with
/// the byte order mark that Notepad's "UTF-8 with BOM" puts at its start skipped. Throws
/// std::runtime_error, naming the file (`name`), the encoding and how to save the file as UTF-8,
/// when the bytes are UTF-16 of either byte order, with or without a byte order mark (what
/// PowerShell 5.1's ">>" writes).
std::string_view passwordFileText(std::string_view bytes, const std::string& name);

} // namespace vexa
