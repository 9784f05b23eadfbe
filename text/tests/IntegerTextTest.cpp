// Reading integer text: decimal and hexadecimal, signs, the 32-bit range, and the refusal's text.
#include "IntegerText.h"

#include "TextError.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(IntegerText, AcceptsDecimalSignsAndHexadecimal) {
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
    for (const char* text :
         {"", " ", "abc", "50 ", "5 0", "+", "-", "0x", "$", "++5", "+-5", "1.5", "2147483648", "-2147483649",
          "$80000000", "99999999999999999999", "\t5", "0x-5", "5x"}) {
        EXPECT_EQ(parseInteger(text), std::nullopt) << '"' << text << '"';
    }
    try {
        StrToInt("abc");
        FAIL() << "no failure";
    } catch (const TextError& error) {
        EXPECT_STREQ(error.what(), "'abc' は整数ではありません");
    }
}

TEST(IntegerText, StrToIntGivesTheNumberParseIntegerReads) {
    EXPECT_EQ(StrToInt("$7FFFFFFF"), INT32_MAX);
    EXPECT_EQ(StrToInt(" -2147483648"), INT32_MIN);
    try {
        StrToInt("<b>&\"");
        FAIL() << "no failure";
    } catch (const TextError& error) {
        EXPECT_STREQ(error.what(), "'<b>&\"' は整数ではありません") << "the text is kept as it was sent";
    }
}

} // namespace
} // namespace vexa
