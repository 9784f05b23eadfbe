// The picture parameters of /capture and /stream, read from a request's parameter entries.
#include "CaptureEndpoint.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vexa {
namespace {

TEST(PictureParametersTest, ReadsSizeDateAndTimeAsBothDocumentsDo) {
    const struct {
        const char* name;
        std::vector<std::string> params;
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
        EXPECT_EQ(pictureParameters(row.params), row.expected);
    }
}

TEST(PictureParametersTest, ASizeThatIsNotAnIntegerFailsWithTheMessage) {
    for (const std::string& bad : {"abc", "5 0", "99999999999", "<b>"}) {
        try {
            pictureParameters({"z=" + bad});
            ADD_FAILURE() << bad;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), "'" + bad + "' は整数ではありません");
        }
    }
}

} // namespace
} // namespace vexa
