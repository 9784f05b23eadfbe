/*
 * Lets userDefaultLangId work out the user's language from the process environment.
 */
#include "UserLanguage.h"

#include <cstdlib>

namespace vexa {

LangId GetUserDefaultLangID() {
    return userDefaultLangId([](const char* name) { return std::getenv(name); });
}

} // namespace vexa
