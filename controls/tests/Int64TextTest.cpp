// Reading the spin edit's text as a signed 64-bit number.
#include "Int64Text.h"

#include <gtest/gtest.h>
#include <optional>

namespace vexa {
namespace {

struct TextCase {
    std::u16string_view text;
    std::optional<std::int64_t> expected;
};

TEST(Int64Text, Table) {
    const TextCase rows[] = {
        {u"0", 0},
        {u"80", 80},
        {u"  12", 12},
        {u"\t7", 7},
        {u"+5", 5},
        {u"-0", 0},
        {u"007", 7},
        {u"-65536", -65536},
        {u"9223372036854775807", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"  ", std::nullopt},
        {u"-", std::nullopt},
        {u"+", std::nullopt},
        {u"+-1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"1.5", std::nullopt},
        {u"1,5", std::nullopt},
        {u"0x10", std::nullopt},
        {u"$10", std::nullopt},
        {u"1e3", std::nullopt},
        {u"\uFF11\uFF12", std::nullopt}, // full-width digits
    };
    for (const TextCase& row : rows) {
        EXPECT_EQ(textToInt64(row.text), row.expected)
            << std::string(row.text.begin(), row.text.end()); // ASCII rows print readably
    }
}

} // namespace
} // namespace vexa
