// A request's parameters: percent-decoding, the split into entries, the lookup of names and the
// picture parameters of /capture and /stream.
#include "ParameterList.h"

#include "PercentDecoding.h"
#include "TextError.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(PercentDecode, DecodesBytesOneToFFAndDropsTheRest) {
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
    EXPECT_EQ(ParameterList::decode(""), ParameterList{});
    EXPECT_EQ(ParameterList::decode("z=50&d&t"), (ParameterList{"z=50", "d", "t"}));
    EXPECT_EQ(ParameterList::decode("a&&b&"), (ParameterList{"a", "", "b", ""}));
    EXPECT_EQ(ParameterList::decode("z=+50&z=%2B50&n=a%26b"), (ParameterList{"z= 50", "z=+50", "n=a&b"}));
    EXPECT_EQ(parameterName("z=5=6"), "z");
    EXPECT_EQ(parameterName("d"), "");
}

TEST(ParameterList, LooksUpTheFirstEntryOfANameInAnyCase) {
    const ParameterList list{"fps", "z=", "Fps=10", "fps=20", "n=a=b", "=x", "d=0"};
    EXPECT_EQ(list.value("fps"), "10") << "a bare entry has no value; the first with one counts";
    EXPECT_EQ(list.value("FPS"), "10");
    EXPECT_EQ(list.value("z"), "");
    EXPECT_EQ(list.value("n"), "a=b") << "the value runs from the first '='";
    EXPECT_EQ(list.value(""), "") << "an entry without a name is no parameter";
    EXPECT_EQ(list.value("x"), "");
    EXPECT_TRUE(list.hasFlag("FPS"));
    EXPECT_TRUE(list.hasFlag("d"));
    EXPECT_TRUE(list.hasFlag("z"));
    EXPECT_FALSE(list.hasFlag("f"));
    EXPECT_FALSE(list.hasFlag("x"));
}

TEST(PictureParametersTest, ReadsSizeDateAndTimeAsBothDocumentsDo) {
    const struct {
        const char* name;
        ParameterList params;
        PictureParameters expected;
    } rows[] = {
        {"nothing", {}, {100, false, false}},
        {"half with stamp", {"z=50", "d", "t"}, {50, true, true}},
        {"letters in other case", {"Z=25", "D", "T=1"}, {25, true, true}},
        {"flags with any value", {"d=0", "t="}, {100, true, true}},
        {"plus sign and hexadecimal", {"z=+50", "d"}, {50, true, false}},
        {"hexadecimal", {"z=$20"}, {32, false, false}},
        {"low 8 bits", {"z=256"}, {0, false, false}},
        {"low 8 bits of a negative", {"z=-1"}, {255, false, false}},
        {"empty value is no size", {"z="}, {100, false, false}},
        {"the first z counts", {"z=10", "z=20"}, {10, false, false}},
        {"other names", {"zoom=10", "date", "x=t"}, {100, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.params.pictureParameters(), row.expected);
    }
}

TEST(PictureParametersTest, ASizeThatIsNotAnIntegerFailsWithTheMessage) {
    for (const char* text : {"abc", "5 0", "99999999999", "<b>"}) {
        const std::string bad(text);
        try {
            (void)ParameterList{"z=" + bad}.pictureParameters();
            ADD_FAILURE() << bad;
        } catch (const TextError& error) {
            EXPECT_EQ(std::string(error.what()), "'" + bad + "' は整数ではありません");
        }
    }
}

} // namespace
} // namespace vexa
