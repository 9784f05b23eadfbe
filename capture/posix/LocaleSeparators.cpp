#include "StampText.h"

#include <langinfo.h>
#include <locale.h>

namespace vexa {

StampSeparators separatorsFromEnvironment() {
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return {};
    }
    StampSeparators separators =
        separatorsFromFormats(nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale));
    freelocale(locale);
    return separators;
}

} // namespace vexa
