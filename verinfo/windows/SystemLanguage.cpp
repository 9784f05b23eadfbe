/*
 * Forwards to the Windows function of the same name; without the leading :: it would call itself.
 */
#include "UserLanguage.h"

#include <windows.h>

namespace vexa {

LangId GetUserDefaultLangID() { return ::GetUserDefaultLangID(); }

} // namespace vexa
