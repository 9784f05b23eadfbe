/*
 * Turns the locale settings of a process into one Windows language ID. userDefaultLangId picks the
 * first environment variable with a value and hands its text to langIdForLocale, which cuts the
 * name into language, territory and modifier and looks them up in two constant tables. The lookups
 * go from the most exact to the least: locale with modifier, locale without it, language alone,
 * then the fallback ID. Nothing is cached here, so each call asks the environment again.
 */
#include "UserLanguage.h"

#include "TextCase.h"

#include <algorithm>
#include <array>
#include <string>

namespace vexa {
namespace {

// A row for a language on its own, used when no LocaleRow matches. The code must be in lower case,
// because langIdForLocale lowers its input and then compares exactly.
struct LanguageRow {
    std::string_view language; // ISO 639 code as locales write it
    LangId id;                 // the language's main Windows language ID
};

// Primary language in the low 10 bits, SUBLANG_DEFAULT (1) or the most used country above.
constexpr std::array kLanguages{
    LanguageRow{"af", 0x0436}, LanguageRow{"ar", 0x0401}, LanguageRow{"az", 0x042C},
    LanguageRow{"be", 0x0423}, LanguageRow{"bg", 0x0402}, LanguageRow{"bn", 0x0445},
    LanguageRow{"bs", 0x141A}, LanguageRow{"ca", 0x0403}, LanguageRow{"cs", 0x0405},
    LanguageRow{"cy", 0x0452}, LanguageRow{"da", 0x0406}, LanguageRow{"de", 0x0407},
    LanguageRow{"el", 0x0408}, LanguageRow{"en", 0x0409}, LanguageRow{"es", 0x0C0A},
    LanguageRow{"et", 0x0425}, LanguageRow{"eu", 0x042D}, LanguageRow{"fa", 0x0429},
    LanguageRow{"fi", 0x040B}, LanguageRow{"fo", 0x0438}, LanguageRow{"fr", 0x040C},
    LanguageRow{"ga", 0x083C}, LanguageRow{"gl", 0x0456}, LanguageRow{"he", 0x040D},
    LanguageRow{"hi", 0x0439}, LanguageRow{"hr", 0x041A}, LanguageRow{"hu", 0x040E},
    LanguageRow{"hy", 0x042B}, LanguageRow{"id", 0x0421}, LanguageRow{"is", 0x040F},
    LanguageRow{"it", 0x0410}, LanguageRow{"ja", 0x0411}, LanguageRow{"ka", 0x0437},
    LanguageRow{"kk", 0x043F}, LanguageRow{"km", 0x0453}, LanguageRow{"ko", 0x0412},
    LanguageRow{"lt", 0x0427}, LanguageRow{"lv", 0x0426}, LanguageRow{"mk", 0x042F},
    LanguageRow{"mn", 0x0450}, LanguageRow{"mr", 0x044E}, LanguageRow{"ms", 0x043E},
    LanguageRow{"nb", 0x0414}, LanguageRow{"nl", 0x0413}, LanguageRow{"nn", 0x0814},
    LanguageRow{"no", 0x0414}, LanguageRow{"pl", 0x0415}, LanguageRow{"pt", 0x0816},
    LanguageRow{"ro", 0x0418}, LanguageRow{"ru", 0x0419}, LanguageRow{"sk", 0x041B},
    LanguageRow{"sl", 0x0424}, LanguageRow{"sq", 0x041C}, LanguageRow{"sr", 0x281A},
    LanguageRow{"sv", 0x041D}, LanguageRow{"sw", 0x0441}, LanguageRow{"ta", 0x0449},
    LanguageRow{"te", 0x044A}, LanguageRow{"th", 0x041E}, LanguageRow{"tr", 0x041F},
    LanguageRow{"uk", 0x0422}, LanguageRow{"ur", 0x0420}, LanguageRow{"uz", 0x0443},
    LanguageRow{"vi", 0x042A}, LanguageRow{"zh", 0x0804},
};

// A row for one language and territory. The spelling must match what langIdForLocale builds:
// language and modifier in lower case, territory in upper case. A territory that uses the main ID
// needs no row: fr_FR falls through to fr and 0x040C.
struct LocaleRow {
    std::string_view locale; // language_TERRITORY, with "@modifier" where it picks the ID
    LangId id;
};

// Countries whose language ID differs from the language's main one.
constexpr std::array kLocales{
    LocaleRow{"ar_EG", 0x0C01},       LocaleRow{"ar_AE", 0x3801}, LocaleRow{"de_AT", 0x0C07},
    LocaleRow{"de_CH", 0x0807},       LocaleRow{"de_LI", 0x1407}, LocaleRow{"de_LU", 0x1007},
    LocaleRow{"en_AU", 0x0C09},       LocaleRow{"en_CA", 0x1009}, LocaleRow{"en_GB", 0x0809},
    LocaleRow{"en_IE", 0x1809},       LocaleRow{"en_IN", 0x4009}, LocaleRow{"en_NZ", 0x1409},
    LocaleRow{"en_SG", 0x4809},       LocaleRow{"en_ZA", 0x1C09}, LocaleRow{"es_AR", 0x2C0A},
    LocaleRow{"es_CL", 0x340A},       LocaleRow{"es_CO", 0x240A}, LocaleRow{"es_MX", 0x080A},
    LocaleRow{"es_US", 0x540A},       LocaleRow{"fr_BE", 0x080C}, LocaleRow{"fr_CA", 0x0C0C},
    LocaleRow{"fr_CH", 0x100C},       LocaleRow{"fr_LU", 0x140C}, LocaleRow{"hr_BA", 0x101A},
    LocaleRow{"it_CH", 0x0810},       LocaleRow{"ms_BN", 0x083E}, LocaleRow{"nl_BE", 0x0813},
    LocaleRow{"pt_BR", 0x0416},       LocaleRow{"sr_ME", 0x301A}, LocaleRow{"sr_RS@latin", 0x241A},
    LocaleRow{"sr_ME@latin", 0x2C1A}, LocaleRow{"sv_FI", 0x081D}, LocaleRow{"zh_HK", 0x0C04},
    LocaleRow{"zh_MO", 0x1404},       LocaleRow{"zh_SG", 0x1004}, LocaleRow{"zh_TW", 0x0404},
};

// In order of precedence, as POSIX ranks them for messages: LC_ALL overrides the category's own
// variable, and LANG is the default.
constexpr std::array<const char*, 3> kMessageLocaleVariables{"LC_ALL", "LC_MESSAGES", "LANG"};

} // namespace

LangId langIdForLocale(std::string_view locale) {
    std::string_view modifier;
    // The modifier follows the codeset, so it is taken off first; cutting sr_RS.UTF-8@latin at its
    // dot would lose it as well. It keeps its @ sign, ready to be appended to the key below.
    if (const std::size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    // With no dot, find gives npos and substr keeps the whole name.
    locale = locale.substr(0, locale.find('.'));
    const std::size_t underscore = locale.find('_');
    const std::string language = toLowerAscii(locale.substr(0, underscore));
    const std::string territory =
        underscore == std::string_view::npos ? std::string() : toUpperAscii(locale.substr(underscore + 1));

    // For a name with no territory this ends in a bare underscore, such as de_, which equals no
    // row, so the language table decides.
    const std::string withModifier = language + "_" + territory + toLowerAscii(modifier);
    const std::string plain = language + "_" + territory;
    // The form with the modifier has to be tried first: sr_ME@latin has its own ID 0x2C1A, while
    // plain sr_ME gives 0x301A.
    for (const LocaleRow& row : kLocales) {
        if (row.locale == withModifier) {
            return row.id;
        }
    }
    // Catches names whose modifier has no row of its own: de_AT@euro is found here as de_AT,
    // 0x0C07.
    for (const LocaleRow& row : kLocales) {
        if (row.locale == plain) {
            return row.id;
        }
    }
    for (const LanguageRow& row : kLanguages) {
        if (row.language == language) {
            return row.id;
        }
    }
    // C and POSIX end here, since their lowered names are in neither table.
    return kFallbackLangId;
}

LangId userDefaultLangId(const EnvironmentLookup& environment) {
    for (const char* variable : kMessageLocaleVariables) {
        const char* value = environment(variable);
        // The first value that is not empty decides, even when its language is unknown: LC_ALL=C
        // gives 0x0409 whatever LANG holds.
        if (value != nullptr && *value != '\0') {
            return langIdForLocale(value);
        }
    }
    return kFallbackLangId;
}

} // namespace vexa
