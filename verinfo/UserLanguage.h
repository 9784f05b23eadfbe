#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vexa {

/// A Windows language ID: primary language in the low 10 bits, sublanguage above them.
using LangId = std::uint16_t;

/// English (United States): the language of the C and POSIX locales, and of any locale
/// whose language has no Windows language ID we know.
inline constexpr LangId kFallbackLangId = 0x0409;

/// The language ID of a locale name in the POSIX form language[_TERRITORY][.codeset][@modifier]:
/// "ja_JP.UTF-8" gives 0x0411, "en_GB" 0x0809, "de" 0x0407, "sr_RS@latin" 0x241A.
/// A territory we do not know gives the language's main one.
LangId langIdForLocale(std::string_view locale);

/// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

/// The user's default language as the locale of messages sets it: the first of LC_ALL,
/// LC_MESSAGES and LANG that is set and not empty.
LangId userDefaultLangId(const EnvironmentLookup& environment);

/// userDefaultLangId of this process's environment.
LangId GetUserDefaultLangID();

} // namespace vexa
