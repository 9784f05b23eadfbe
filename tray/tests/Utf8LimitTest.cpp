/*
 * Checks utf8Prefix() against a table of texts, byte limits and expected results. Each row runs as
 * its own case, and beside the exact result the body checks two rules of a correct cut: it fits
 * the limit and it is a prefix of the input.
 */
#include "Utf8Limit.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

struct Utf8Case {
    const char* name;
    QString text;
    std::size_t limit;
    QString expected;
};

class Utf8Prefix : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Prefix, KeepsWholeCharactersWithinTheByteLimit) {
    const Utf8Case& c = GetParam();
    const QString kept = utf8Prefix(c.text, c.limit);
    EXPECT_EQ(kept, c.expected);
    EXPECT_LE(static_cast<std::size_t>(kept.toUtf8().size()), c.limit);
    EXPECT_TRUE(c.text.startsWith(kept));
}

const QString kKana = QStringLiteral("タ");                   // 3 bytes
const QString kAccent = QStringLiteral("é");                  // 2 bytes
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, a surrogate pair

// The limit counts UTF-8 bytes, not QString units. In kana_after_one_ascii, 1 + 20 * 3 = 61 bytes
// fit in 63 and a 21st kana would make 64, so 20 stay. In pair_not_split, 2 + 4 = 6 exceeds 5, so
// the whole emoji goes.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Prefix,
    ::testing::Values(Utf8Case{"empty", QString(), 63, QString()},
                      Utf8Case{"ascii_at_limit", QString(63, 'a'), 63, QString(63, 'a')},
                      Utf8Case{"ascii_one_over", QString(64, 'a'), 63, QString(63, 'a')},
                      Utf8Case{"ascii_seventy", QString(70, 'a'), 63, QString(63, 'a')},
                      Utf8Case{"kana_exactly_63", kKana.repeated(21), 63, kKana.repeated(21)},
                      Utf8Case{"kana_crossing", kKana.repeated(22), 63, kKana.repeated(21)},
                      Utf8Case{"kana_after_one_ascii", "a" + kKana.repeated(21), 63,
                               "a" + kKana.repeated(20)},
                      Utf8Case{"two_byte_crossing", kAccent.repeated(32), 63, kAccent.repeated(31)},
                      Utf8Case{"pair_not_split", "aa" + kEmoji, 5, "aa"},
                      Utf8Case{"pair_fits", "a" + kEmoji + "b", 5, "a" + kEmoji},
                      Utf8Case{"text_255", QString(300, 'x'), 255, QString(255, 'x')},
                      Utf8Case{"zero_limit", QStringLiteral("abc"), 0, QString()}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vexa
