// The user's default language, taken from the locale of messages.
#include "UserLanguage.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace vexa {
namespace {

// One row of the table: a POSIX locale name and the Windows language identifier it must give.
struct LocaleCase {
    const char* locale;
    LangId expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the locale as the parameter, not
// the bytes of the struct.
void PrintTo(const LocaleCase& row, std::ostream* out) { *out << '"' << row.locale << '"'; }

class LocaleLanguage : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLanguage, MapsToWindowsLanguageId) {
    EXPECT_EQ(langIdForLocale(GetParam().locale), GetParam().expected) << GetParam().locale;
}

// An identifier holds the primary language in its low ten bits and the sublanguage above them:
// de_AT is 0x07 with sublanguage 3, so 0x0C07. The encoding does not matter and neither does
// letter case, but a modifier can: sr_RS@latin differs from sr_RS. An unknown country keeps the
// language, while an unknown language, C, POSIX and an empty name fall back to 0x0409.
INSTANTIATE_TEST_SUITE_P(
    Table, LocaleLanguage,
    ::testing::Values(LocaleCase{"ja_JP.UTF-8", 0x0411}, LocaleCase{"ja", 0x0411},
                      LocaleCase{"ja_JP.eucJP", 0x0411}, LocaleCase{"en_US.UTF-8", 0x0409},
                      LocaleCase{"en_GB.UTF-8", 0x0809}, LocaleCase{"en_XX", 0x0409},
                      LocaleCase{"de_DE.UTF-8@euro", 0x0407}, LocaleCase{"de_AT", 0x0C07},
                      LocaleCase{"fr_CA.UTF-8", 0x0C0C}, LocaleCase{"pt_BR", 0x0416},
                      LocaleCase{"pt_PT", 0x0816}, LocaleCase{"zh_TW.UTF-8", 0x0404},
                      LocaleCase{"zh_CN", 0x0804}, LocaleCase{"ko_KR.UTF-8", 0x0412},
                      LocaleCase{"sr_RS", 0x281A}, LocaleCase{"sr_RS@latin", 0x241A},
                      LocaleCase{"JA_jp", 0x0411}, LocaleCase{"C", 0x0409}, LocaleCase{"C.UTF-8", 0x0409},
                      LocaleCase{"POSIX", 0x0409}, LocaleCase{"eo", 0x0409}, LocaleCase{"", 0x0409}));

// The map holds just the variables that are set; one that is absent counts as unset.
struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> variables;
    LangId expected;
};

const EnvironmentCase kEnvironments[] = {
    {"LC_ALL wins", {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, 0x0411},
    {"then LC_MESSAGES", {{"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, 0x0407},
    {"then LANG", {{"LANG", "fr_FR.UTF-8"}}, 0x040C},
    {"an empty value counts as unset", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, 0x0411},
    {"LC_CTYPE is not about messages", {{"LC_CTYPE", "ja_JP.UTF-8"}}, 0x0409},
    {"nothing set", {}, 0x0409},
};

TEST(UserLanguage, FirstSetVariableOfMessageLocale) {
    for (const EnvironmentCase& row : kEnvironments) {
        // Stands in for getenv, so the test neither reads nor changes the real environment. An
        // unset variable gives a null pointer, but an empty one gives an empty string, which
        // userDefaultLangId has to skip by itself. The pointers stay valid because the row
        // outlives the call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = row.variables.find(name);
            return found == row.variables.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(userDefaultLangId(lookup), row.expected) << row.name;
    }
}

} // namespace
} // namespace vexa
