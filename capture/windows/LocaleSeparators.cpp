#include "StampText.h"
#include "WindowsText.h"

#include <windows.h>

namespace vexa {
namespace {

/// One of the user's locale settings, or `fallback` when the system has none.
std::string userLocaleText(LCTYPE item, const char* fallback) {
    wchar_t text[16]{};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, text, static_cast<int>(std::size(text)));
    if (length <= 0) {
        return fallback;
    }
    return utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(length - 1)));
}

} // namespace

StampSeparators separatorsFromEnvironment() {
    // The user's date and time separators from the regional settings; an empty one stays empty.
    return StampSeparators{userLocaleText(LOCALE_SDATE, "/"), userLocaleText(LOCALE_STIME, ":")};
}

} // namespace vexa
