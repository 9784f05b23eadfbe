#pragma once

#include <string>

namespace vexa {

/// The path of the running program's own executable, as the version reader opens it.
std::string ownExecutablePath();

} // namespace vexa
