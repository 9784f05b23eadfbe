#pragma once

#include <string>

namespace vexa {

/// Reads a new password from standard input. On a terminal it asks twice, with echo off (and
/// restored afterwards, also on failure), prompts on standard error; otherwise it reads one line,
/// for scripts. Throws std::runtime_error on an empty or over-long password, a mismatch, or input
/// that ends first.
std::string readNewPassword();

} // namespace vexa
