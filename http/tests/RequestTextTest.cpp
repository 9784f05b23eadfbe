// Where a request's parameters and document are read from: the parameter source and the document.
#include "RequestText.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(ParameterSource, IsTheQueryOrAFormBodyBeforeIt) {
    // The form body goes in front of the query with "&" between them. An empty side leaves no
    // stray "&", and with false as the last argument the body is left out altogether.
    EXPECT_EQ(parameterSource("z=50", "t", true), "t&z=50");
    EXPECT_EQ(parameterSource("", "t", true), "t");
    EXPECT_EQ(parameterSource("z=50", "", true), "z=50");
    EXPECT_EQ(parameterSource("z=50", "t", false), "z=50");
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
