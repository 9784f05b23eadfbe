/*
 * Supplies the path of the running program as a string built from kOwnExecutablePath.
 */
#include "OwnExecutable.h"

#include "TFileVerInfo.h"

namespace vexa {

std::string ownExecutablePath() { return kOwnExecutablePath; }

} // namespace vexa
