// Integer conversion, percent-decoding, parameters and documents.
#include "IntegerText.h"
#include "ServiceError.h"
#include "UrlDecoding.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(IntegerText, AcceptsDecimalSignsAndHexadecimal) {
    // Leading blanks come first, then one sign, then an optional hexadecimal prefix ("0x", "$" or
    // "x" in either case): "-$10" is minus sixteen. The lowest value is taken although its
    // magnitude is one more than the highest.
    const std::pair<const char*, std::int32_t> rows[] = {
        {"50", 50},
        {"+50", 50},
        {" 50", 50},
        {"   -1", -1},
        {"0x20", 32},
        {"0X20", 32},
        {"$20", 32},
        {"x20", 32},
        {"X1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"007", 7},
    };
    for (const auto& [text, value] : rows) {
        EXPECT_EQ(parseInteger(text), value) << text;
    }
}

TEST(IntegerText, RefusesEverythingElse) {
    // Blanks are taken only in front, so "50 " fails, and a tab is no blank. The sign must precede
    // the prefix, which refuses "0x-5". "$80000000" is 2147483648, one too many, and does not wrap
    // round to a negative number.
    for (const char* text :
         {"", " ", "abc", "50 ", "5 0", "+", "-", "0x", "$", "++5", "+-5", "1.5", "2147483648", "-2147483649",
          "$80000000", "99999999999999999999", "\t5", "0x-5", "5x"}) {
        EXPECT_EQ(parseInteger(text), std::nullopt) << '"' << text << '"';
    }
    try {
        // Where parseInteger returns nothing, StrToInt throws, with the refused text quoted in the
        // message.
        StrToInt("abc");
        FAIL() << "no failure";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "'abc' は整数ではありません");
    }
}

TEST(PercentDecode, DecodesBytesOneToFFAndDropsTheRest) {
    // A "%" uses up the next two characters even when they are no digits: in "%%41" the "%4" is
    // dropped and "1" remains. A single digit at the end still counts, so "%4" is byte 4. A
    // decoded zero byte is dropped, and "+" stays as it is.
    const std::pair<const char*, std::string> rows[] = {
        {"%63apture", "capture"},
        {"a%2Bb", "a+b"},
        {"a+b", "a+b"},
        {"%e3%81%82", "\xe3\x81\x82"},
        {"%00x", "x"},
        {"%zzx", "x"},
        {"%4", "\x04"},
        {"%", ""},
        {"%%41", "1"},
        {"100%", "100"},
        {"%FF", "\xff"},
    };
    for (const auto& [text, decoded] : rows) {
        EXPECT_EQ(percentDecode(text), decoded) << text;
    }
}

TEST(ParameterList, SplitsAtAmpersandsTurningPlusIntoBlank) {
    using List = std::vector<std::string>;
    // Empty text gives no entry at all, while empty pieces between or after ampersands are kept as
    // empty entries.
    EXPECT_EQ(parameterList(""), List{});
    EXPECT_EQ(parameterList("z=50&d&t"), (List{"z=50", "d", "t"}));
    EXPECT_EQ(parameterList("a&&b&"), (List{"a", "", "b", ""}));
    // Splitting and turning "+" into a blank come before decoding, so "%2B" ends as a real plus
    // and "%26" as an ampersand inside its entry.
    EXPECT_EQ(parameterList("z=+50&z=%2B50&n=a%26b"), (List{"z= 50", "z=+50", "n=a&b"}));
    EXPECT_EQ(parameterSource("z=50", "t", true), "t&z=50");
    EXPECT_EQ(parameterSource("", "t", true), "t");
    EXPECT_EQ(parameterSource("z=50", "", true), "z=50");
    EXPECT_EQ(parameterSource("z=50", "t", false), "z=50");
    // The name ends at the first "=", and an entry without one has an empty name, not its own
    // text.
    EXPECT_EQ(parameterName("z=5=6"), "z");
    EXPECT_EQ(parameterName("d"), "");
}

TEST(Document, FollowsTheTargetRules) {
    const std::pair<const char*, const char*> rows[] = {
        {"/capture", "/capture"},
        {"*", "*"},
        {"\\capture", "/capture"},
        {"\\a\\b", "/a/b"},
        {"http://example.com/capture", "/capture"},
        {"HTTP://host:81/x/y", "/x/y"},
        {"http:\\\\host\\capture", "/capture"},
        {"http://host", "/"},
        {"/%63apture", "/capture"},
        {"/a+b", "/a+b"},
        {"/a%3Db=%41", "/a=b=%41"},
        {"/x=%41", "/x=%41"},
        {"", ""},
        {"/path://x", "/path://x"},
    };
    for (const auto& [target, document] : rows) {
        EXPECT_EQ(documentFromTarget(target), document) << target;
    }
}

} // namespace
} // namespace vexa
