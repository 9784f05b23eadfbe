/*
 * Tests the Base64 coder and, on top of it, the parser of Basic authorization values. The coder
 * must accept exactly one spelling for given bytes; the parser must take the scheme in any case,
 * split user from password and hold both to their size limits. The parser's rows are mostly built
 * with encodeBase64, so they rely on the round trip tested first.
 */
#include "BasicCredentials.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(Base64, DecodesStandardTextAndRoundTrips) {
    // The rows cover both padding lengths and none. "AP8=" holds a NUL, hence the explicit length
    // of 2, and "+/+/" uses the last two symbols of the alphabet.
    const struct {
        const char* text;
        std::string bytes;
    } rows[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"YWxcN1T6w3LerkR7", "alice:secret"},
        {"AP8=", std::string("\0\xff", 2)},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(decodeBase64(row.text), row.bytes) << row.text;
        EXPECT_EQ(encodeBase64(row.bytes), row.text) << row.text;
    }
}

TEST(Base64, RefusesEverythingElse) {
    // "Zh==" has the right shape, but h is 33 (100001) and its low four bits, which belong to no
    // byte, are not zero; "Zm9=" fails likewise. "Zm-_" uses the URL-safe alphabet.
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Zg===", "Z===", "====", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n",
                            "Zm-_", "Zg==Zg==", "=Zg=", "Z=g="}) {
        EXPECT_FALSE(decodeBase64(bad).has_value()) << bad;
    }
}

TEST(BasicCredentials, SplitsAtTheFirstColon) {
    const struct {
        std::string authorization;
        const char* user;
        const char* password;
    } rows[] = {
        {"Basic " + encodeBase64("alice:secret"), "alice", "secret"},
        {"basic " + encodeBase64("alice:se:cr:et"), "alice", "se:cr:et"},
        {"BASIC\t  " + encodeBase64("bob:") + "  ", "bob", ""},
        {"Basic " + encodeBase64("\xe5\xa4\xaa\xe9\x83\x8e:\xe7\xa7\x98\xe5\xaf\x86"),
         "\xe5\xa4\xaa\xe9\x83\x8e", "\xe7\xa7\x98\xe5\xaf\x86"},
        {"Basic " + encodeBase64(std::string(kMaxUserBytes, 'u') + ":" + std::string(kMaxPasswordBytes, 'p')),
         nullptr, nullptr},
    };
    for (const auto& row : rows) {
        const std::optional<BasicCredentials> credentials = decodeBasicCredentials(row.authorization);
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(credentials.has_value()) << row.authorization;
        // The row with null pointers sits exactly at both limits, so comparing the sizes is
        // enough.
        if (row.user != nullptr) {
            EXPECT_EQ(credentials->user, row.user);
            EXPECT_EQ(credentials->password, row.password);
        } else {
            EXPECT_EQ(credentials->user.size(), kMaxUserBytes);
            EXPECT_EQ(credentials->password.size(), kMaxPasswordBytes);
        }
    }
}

TEST(BasicCredentials, RefusesMalformedForeignAndOversizedValues) {
    // The rows with a NUL give their length, 13, because a plain literal would end at the NUL. The
    // long run of A is well-formed Base64 for 75000 zero bytes, so its form alone is no reason to
    // refuse it.
    const std::string rows[] = {
        "",
        "Basic",
        "Basic ",
        "Bearer " + encodeBase64("alice:secret"),
        "Basicx " + encodeBase64("alice:secret"),
        encodeBase64("alice:secret"),
        "Basic YWxcN1T6w3LerkR7=",                                  // bad padding
        "Basic YWxp Y2U6c2VjcmV0",                                  // a blank inside the token
        "Basic " + encodeBase64("alice"),                           // no colon
        "Basic " + encodeBase64(":secret"),                         // no user
        "Basic " + encodeBase64(std::string("alice:sec\0ret", 13)), // NUL would cut the password short
        "Basic " + encodeBase64(std::string("al\0ice:secret", 13)),
        "Basic " + encodeBase64(std::string(kMaxUserBytes + 1, 'u') + ":p"),
        "Basic " + encodeBase64("u:" + std::string(kMaxPasswordBytes + 1, 'p')),
        "Basic " + std::string(100000, 'A'),
    };
    for (const std::string& row : rows) {
        // Cut to 80 characters to keep the 100000-character row out of a failure message.
        EXPECT_FALSE(decodeBasicCredentials(row).has_value()) << row.substr(0, 80);
    }
}

} // namespace
} // namespace vexa
