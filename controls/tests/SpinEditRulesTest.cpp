// The spin edit's own rules without a toolkit: clamping, stepping, the characters typing may
// bring in and how many of them fit.
#include "SpinEditRules.h"

#include <gtest/gtest.h>
#include <limits>

namespace vexa {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(SpinEditRules, ClampingBringsValuesIntoTheLimitsUnlessTheyAreEqual) {
    struct Row {
        std::int64_t value, minValue, maxValue, expected;
    };
    const Row rows[] = {
        {80, 0, 65535, 80}, {-1, 0, 65535, 0},        {65536, 0, 65535, 65535},
        {0, 0, 65535, 0},   {65535, 0, 65535, 65535}, {70000, 5, 5, 70000},
        {kMin, 0, 0, kMin}, {kMax, -10, 10, 10},      {5, 10, 1, 10}, // limits the wrong way round
    };
    for (const Row& row : rows) {
        EXPECT_EQ(clampSpinValue(row.value, row.minValue, row.maxValue), row.expected)
            << row.value << " in " << row.minValue << ".." << row.maxValue;
    }
}

TEST(SpinEditRules, AStepWrapsAtTheEndsOfTheRange) {
    struct Row {
        std::int64_t value, increment;
        bool up;
        std::int64_t expected;
    };
    const Row rows[] = {
        {80, 1, true, 81},     {80, 1, false, 79},     {0, 10, false, -10},    {80, -5, true, 75},
        {kMax, 1, true, kMin}, {kMin, 1, false, kMax}, {kMax, kMax, true, -2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(stepSpinValue(row.value, row.increment, row.up), row.expected) << row.value << row.up;
    }
}

TEST(SpinEditRules, TypingTakesSignsDigitsTheSeparatorAndControlCharacters) {
    struct Row {
        char16_t code;
        std::u16string_view separator;
        bool editorEnabled;
        bool accepted;
    };
    const Row rows[] = {
        {u'0', u".", true, true},   {u'9', u".", true, true},  {u'+', u".", true, true},
        {u'-', u".", true, true},   {u'.', u".", true, true},  {u',', u".", true, false},
        {u',', u",", true, true},   {u'a', u".", true, false}, {u' ', u".", true, false},
        {u'５', u".", true, false}, {8, u".", true, true},     {13, u".", true, false},
        {3, u".", true, true},      {127, u".", true, false},  {u'.', u"..", true, false},
        {u'5', u".", false, false}, {8, u".", false, false},   {3, u".", false, true},
        {13, u".", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isAcceptedSpinChar(row.code, row.separator, row.editorEnabled), row.accepted)
            << static_cast<int>(row.code) << " editor " << row.editorEnabled;
    }
}

TEST(SpinEditRules, InsertionsAreCutToTheMaximumLength) {
    struct Row {
        std::size_t inserted, length, selected;
        int maxLength;
        std::size_t fitting;
    };
    const Row rows[] = {
        {3, 2, 0, 5, 3}, {4, 2, 0, 5, 3}, {4, 5, 0, 5, 0}, {4, 5, 5, 5, 4},
        {9, 5, 2, 5, 2}, {9, 7, 0, 5, 0}, {9, 7, 0, 0, 9}, {9, 7, 0, -1, 9},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fittingSpinChars(row.inserted, row.length, row.selected, row.maxLength), row.fitting)
            << row.inserted << " into " << row.length << " with " << row.selected << " selected";
    }
}

} // namespace
} // namespace vexa
