/*
 * Tests password files from the hash text to the verdict on a password. It covers the crypt form
 * of scrypt settings, hashes made here and by libcrypt, the lines a file is refused for, the time
 * an unknown user takes and the warning about mixed costs. Tests of cost and of fresh hashes use
 * the slow hash from hashPassword, made once and shared; where only the file's rules matter, the
 * quick ready-made kScryptOfPw stands in.
 */
#include "PasswordFile.h"

#include "PasswordFileFixtures.h"
#include "ScryptSetting.h"
#include "TimingMedians.h"

#include <array>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vexa {
namespace {

/// A hash made once per test run: scrypt is slow by design.
const std::string& aliceHash() {
    // Made on the first call and kept until the program ends, so the reference returned stays
    // valid.
    static const std::string hash = hashPassword("correct horse");
    return hash;
}

using testing::kScryptOfPw;

TEST(ScryptSetting, WritesAndReadsTheCryptForm) {
    // scrypt("pleaseletmein", "SodiumChloride", N = 16384, r = 8, p = 1), the first 32 bytes of the
    // published test vector, and libcrypt's hash of the same.
    const std::array<unsigned char, 32> key{0x70, 0x23, 0xbd, 0xcb, 0x3a, 0xfd, 0x73, 0x48, 0x46, 0x1c, 0x06,
                                            0xcd, 0x81, 0xfd, 0x38, 0xeb, 0xfd, 0xa8, 0xfb, 0xba, 0x90, 0x4f,
                                            0x8e, 0x3e, 0xa9, 0xb5, 0x43, 0xf6, 0x54, 0x5d, 0xa1, 0xf2};
    // After "$7$", C is the digit 14 for log2 N, "6...." is a block size of 8 and "/...." a
    // parallelism of 1, lowest digit first. The digits run through ".", "/", 0-9, A-Z and a-z, so
    // "." is 0, "/" is 1 and 6 is 8.
    const std::string libcryptHash =
        "$7$C6..../....SodiumChloride$kBGj9fHznVYFQMEn/qDCfrDevf9YDtcDdKvEqHJLV8D";
    const std::optional<ScryptSetting> setting = ScryptSetting::parse(libcryptHash);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->log2N, 14u);
    EXPECT_EQ(setting->blockSize, 8u);
    EXPECT_EQ(setting->parallelism, 1u);
    EXPECT_EQ(setting->salt, "SodiumChloride");
    // Writing the known key back must give libcrypt's text exactly, which checks the setting and
    // the encoding of the hash together.
    EXPECT_EQ(setting->hashText(key), libcryptHash);

    // U is the digit 32, so this setting differs from the usual one in both N and block size.
    const std::optional<ScryptSetting> wide = ScryptSetting::parse("$7$6U..../....saltsalt");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->log2N, 8u);
    EXPECT_EQ(wide->blockSize, 32u);
    EXPECT_EQ(wide->text(), "$7$6U..../....saltsalt");

    // Among these are a missing or empty salt, a log2 N of zero, a block size of zero, a character
    // outside the digits and the prefix of another method.
    for (const char* broken :
         {"$7$", "$7$C6..../...", "$7$C6..../....", "$7$.6..../....salt", "$7$C.........salt",
          "$7$C6..../....$hash", "$7$C6..!./....salt", "$6$C6..../....salt"}) {
        EXPECT_FALSE(ScryptSetting::parse(broken).has_value()) << broken;
    }
    const std::array<unsigned char, 16> salt{};
    // 16 bytes are 128 bits and take 22 characters of six bits; zero bytes give the digit "."
    // throughout.
    EXPECT_EQ(ScryptSetting::withSalt(salt).text(), "$7$C6..../...." + std::string(22, '.'));
}

TEST(PasswordFile, HashesAreSaltedScryptAndVerify) {
    const std::string& hash = aliceHash();
    EXPECT_TRUE(hash.starts_with("$7$C6..../....")) << hash;
    // 14 characters of method and cost, 22 of salt, a "$", and 43 for the 32 bytes of the hash
    // (256 bits, six per character).
    EXPECT_EQ(hash.size(), 14u + 22 + 1 + 43) << hash;
    EXPECT_NE(hashPassword("correct horse"), hash) << "a fresh salt each time";

    // The text also has a comment, an empty line and a CRLF ending, none of which may count as a
    // user or become part of a hash.
    const PasswordFile file = PasswordFile::parse(
        "# users\n\nalice:" + hash + "\r\nbob:" + hashPassword("b\xc3\xa4r:with colon") + "\n", "users");
    EXPECT_EQ(file.userCount(), 2u);
    // Names and passwords must match exactly: another case or a trailing blank is refused, and so
    // is the password of another user.
    const struct {
        const char* user;
        const char* password;
        bool accepted;
    } rows[] = {
        {"alice", "correct horse", true},
        {"alice", "correct horsE", false},
        {"alice", "correct horse ", false},
        {"alice", "", false},
        {"Alice", "correct horse", false},
        {"bob", "b\xc3\xa4r:with colon", true},
        {"bob", "correct horse", false},
        {"carol", "correct horse", false},
        {"", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(file.verify(row.user, row.password), row.accepted) << row.user << " / " << row.password;
    }
}

TEST(PasswordFile, ChecksScryptHashesMadeByLibcrypt) {
    // Made with libcrypt on Debian 12 (Python's crypt module): a file written on Linux serves
    // every build.
    const struct {
        const char* hash;
        const char* password;
    } rows[] = {
        {"$7$C6..../....SodiumChloride$kBGj9fHznVYFQMEn/qDCfrDevf9YDtcDdKvEqHJLV8D", "pleaseletmein"},
        {"$7$C6..../....abcdefghijklmnopqrstuv$tlR3oC3G1SUAnfFjmX7Oz3orwvULGIv5iObcCnj5qz3", "pleaseletmein"},
        {kScryptOfPw, "pw"},
    };
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(std::string("u:") + row.hash + "\n", "users");
        EXPECT_TRUE(file.verify("u", row.password)) << row.hash;
        // The same hash must also refuse a wrong password, or the check above would prove little.
        EXPECT_FALSE(file.verify("u", std::string(row.password) + "!")) << row.hash;
    }
}

TEST(PasswordFile, APasswordOverTheLimitNeverMatches) {
    // All characters are the same, so if a longer password were cut to the limit, it would match
    // this hash and the test would fail. Over the limit, verify() answers false while
    // hashPassword() throws.
    const std::string longest(kMaxHashedPasswordBytes, 'a');
    const PasswordFile file = PasswordFile::parse("u:" + hashPassword(longest) + "\n", "users");
    EXPECT_TRUE(file.verify("u", longest));
    EXPECT_FALSE(file.verify("u", longest + "a"));
    EXPECT_THROW(hashPassword(longest + "a"), std::runtime_error);
}

TEST(PasswordFile, RefusesPlainTextWeakHashesAndBrokenLines) {
    const std::string hash = kScryptOfPw;
    const struct {
        std::string text;
        const char* reason;
    } rows[] = {
        {"alice:secret\n", "line 1: the password must be "},
        {"alice:$1$salt$IXp9zPHZ94CMcVBXaZFPN/\n", "line 1: the password must be"}, // MD5-crypt
        {"alice:abzlUXK5ed5rs\n", "line 1: the password must be"},                  // DES
        {"# c\nalice:" + hash.substr(0, hash.size() - 5) + "\n", "line 2: not a complete password hash"},
        {"alice:$7$66..../....saltsalt\n", "line 1: not a complete password hash"},
        {"alice\n", "line 1: expected user:hash"},
        {":" + hash + "\n", "line 1: not a valid user name"},
        {"al\tice:" + hash + "\n", "line 1: not a valid user name"},
        {"alice:" + hash + "\nalice:" + hash + "\n", "line 2: user alice appears twice"},
        {"# nobody\n\n", "no users"},
        {"", "no users"},
    };
    for (const auto& row : rows) {
        const std::string message = testing::refusalOf(row.text);
        // Looks for the start of the message only, since most rows leave out how it goes on.
        EXPECT_NE(message.find(std::string("password file users: ") + row.reason), std::string::npos)
            << row.text << " -> " << message;
    }
}

TEST(PasswordFile, AnUnknownUserCostsWhatTheCostliestKnownOneCosts) {
    // Unknown users are checked against the file's costliest hash, so the time does not tell
    // whether a name is in the file, also when cheap lines (well under 1 ms) stand beside the
    // costly ones (tens of ms) before or after them.
    const std::string slow = aliceHash();
    // The mixed rows put the cheap line before and after the costly one, so taking the first or
    // the last hash for unknown users would fail one of them.
    const struct {
        std::string text;
        const char* slowUser;
        bool mixed;
    } rows[] = {
        {"alice:" + slow + "\n", "alice", false},
        {std::string("aaron:") + kScryptOfPw + "\nalice:" + slow + "\n", "alice", true},
        {"alice:" + slow + "\nzoe:" + kScryptOfPw + "\n", "alice", true},
    };
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(row.text, "users");
        // Both sides use a wrong password, so they differ only in whether the name is in the file.
        const testing::MedianTimes times =
            testing::alternatingMedians([&](int) { EXPECT_FALSE(file.verify(row.slowUser, "wrong")); },
                                        [&](int) { EXPECT_FALSE(file.verify("mallory", "wrong")); });
        EXPECT_TRUE(testing::takeTheSameTime(times)) << row.text;
        // If hashing took next to no time, the comparison above would hold whatever verify() did
        // for an unknown name.
        EXPECT_GT(times.firstMs, 1.0) << "the hash is meant to be slow";
        if (row.mixed) {
            // The warning names each method and cost without its salt, and in the same order for
            // both mixed rows although their lines are swapped.
            EXPECT_NE(file.costWarning().find("password file users: its hashes are of different methods or "
                                              "costs ($7$66..../...., $7$C6..../....)"),
                      std::string::npos)
                << file.costWarning();
        } else {
            EXPECT_EQ(file.costWarning(), "");
        }
    }
}

TEST(PasswordFile, TellsHashesOfDifferentCostApart) {
    // "pw" with N = 1024 beside N = 256.
    const std::string costlier = "$7$86..../....saltsalt$VVVRW2Am.zeyDZ7GnFMAo8oP5tN8q7PeIK7LwBHnSn3";
    // The digit 8 stands for 10 and 6 for 8, giving N = 2^10 = 1024 and 2^8 = 256. Users who share
    // one cost cause no warning, whichever cost it is.
    const struct {
        std::string text;
        std::string warning;
    } rows[] = {
        {std::string("a:") + kScryptOfPw + "\nb:" + kScryptOfPw + "\n", ""},
        {"a:" + costlier + "\nb:" + costlier + "\n", ""},
        {std::string("a:") + kScryptOfPw + "\nb:" + costlier + "\n", "($7$66..../...., $7$86..../....)"},
    };
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(row.text, "users");
        // Shows that b's hash is a real hash of "pw" at either cost, so the warning is tested on
        // usable lines.
        EXPECT_TRUE(file.verify("b", "pw"));
        if (row.warning.empty()) {
            EXPECT_EQ(file.costWarning(), "") << row.text;
        } else {
            EXPECT_NE(file.costWarning().find(row.warning), std::string::npos) << file.costWarning();
        }
    }
}

} // namespace
} // namespace vexa
