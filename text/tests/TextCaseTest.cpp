// ASCII letter case: only A-Z and a-z change; UTF-8 bytes and every other byte are kept.
#include "TextCase.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(TextCase, ChangesOnlyAsciiLetters) {
    const struct {
        std::string_view text;
        std::string_view upper;
        std::string_view lower;
    } rows[] = {
        {"", "", ""},
        {"/Capture?Z=50", "/CAPTURE?Z=50", "/capture?z=50"},
        {"@[`{", "@[`{", "@[`{"}, // the neighbours of the letter ranges
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {std::string_view("a\0B", 3), std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(toUpperAscii(row.text), row.upper) << row.text;
        EXPECT_EQ(toLowerAscii(row.text), row.lower) << row.text;
    }
}

TEST(TextCase, ComparesIgnoringOnlyTheCaseOfAsciiLetters) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } rows[] = {
        {"", "", true},
        {"Content-Length", "content-LENGTH", true},
        {"chunked", "chunked ", false},
        {"abc", "ab", false},
        {"@", "`", false}, // 0x40 and 0x60 differ by the case bit but are no letters
        {"[", "{", false},
        {"\xc3\xa9", "\xc3\x89", false}, // é and É: not ASCII
    };
    for (const auto& row : rows) {
        EXPECT_EQ(equalsIgnoringCase(row.a, row.b), row.equal) << row.a << " / " << row.b;
        EXPECT_EQ(equalsIgnoringCase(row.b, row.a), row.equal) << row.b << " / " << row.a;
    }
}

} // namespace
} // namespace vexa
