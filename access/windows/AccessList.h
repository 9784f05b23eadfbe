#pragma once

// clang-format off
#include <windows.h>
// clang-format on
#include <string>

namespace vexa {

/// The wide group (Everyone, Users, Authenticated Users, Guests, ANONYMOUS LOGON) that a file's
/// access list lets read the file or change it or its list, by its name for a message; empty when
/// none may. No list at all (null) lets Everyone.
std::string wideGroupAllowedBy(const ACL* list);

} // namespace vexa
