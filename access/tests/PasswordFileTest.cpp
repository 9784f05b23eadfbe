#include "PasswordFile.h"

#include "TimingMedians.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {
namespace {

/// A hash made once per test run: yescrypt is slow by design.
const std::string& aliceHash() {
    static const std::string hash = hashPassword("correct horse");
    return hash;
}

/// "pw" in sha512-crypt: quick, for tests of the file's rules.
constexpr const char* kSha512OfPw =
    "$6$saltsalt$pauPrmdmG4BTE9h2HPmywiw152IFch6BJCEsaY6D.PLTfpV8sqvXwWdyfsgVgozkYH9B80bAip/08R2BPH2xk/";

std::string refusal(std::string_view text) {
    try {
        PasswordFile::parse(text, "users");
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(taken)";
}

TEST(PasswordFile, HashesAreSaltedYescryptAndVerify) {
    const std::string& hash = aliceHash();
    EXPECT_TRUE(hash.starts_with("$y$")) << hash;
    EXPECT_NE(hashPassword("correct horse"), hash) << "a fresh salt each time";

    const PasswordFile file = PasswordFile::parse(
        "# users\n\nalice:" + hash + "\r\nbob:" + hashPassword("b\xc3\xa4r:with colon") + "\n", "users");
    EXPECT_EQ(file.userCount(), 2u);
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

TEST(PasswordFile, AcceptsTheOtherStrongCryptMethods) {
    // Known hashes of "pw" (made with Python's crypt module on Debian 12).
    const struct {
        const char* method;
        const char* hash;
    } rows[] = {
        {"sha512-crypt", kSha512OfPw},
        {"sha256-crypt", "$5$saltsalt$0rl.MZtoLLPP3X0Rdl8riRnphIcAXJY27/aOAyK2hB5"},
    };
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(std::string("u:") + row.hash + "\n", "users");
        EXPECT_TRUE(file.verify("u", "pw")) << row.method;
        EXPECT_FALSE(file.verify("u", "pW")) << row.method;
    }
}

TEST(PasswordFile, RefusesPlainTextWeakHashesAndBrokenLines) {
    const std::string hash = kSha512OfPw;
    const struct {
        std::string text;
        const char* reason;
    } rows[] = {
        {"alice:secret\n", "line 1: the password must be a yescrypt"},
        {"alice:$1$salt$IXp9zPHZ94CMcVBXaZFPN/\n", "line 1: the password must be"}, // MD5-crypt
        {"alice:abzlUXK5ed5rs\n", "line 1: the password must be"},                  // DES
        {"# c\nalice:" + hash.substr(0, hash.size() - 5) + "\n", "line 2: not a complete password hash"},
        {"alice:$y$\n", "line 1: not a complete password hash"},
        {"alice\n", "line 1: expected user:hash"},
        {":" + hash + "\n", "line 1: not a valid user name"},
        {"al\tice:" + hash + "\n", "line 1: not a valid user name"},
        {"alice:" + hash + "\nalice:" + hash + "\n", "line 2: user alice appears twice"},
        {"# nobody\n\n", "no users"},
        {"", "no users"},
    };
    for (const auto& row : rows) {
        const std::string message = refusal(row.text);
        EXPECT_NE(message.find(std::string("password file users: ") + row.reason), std::string::npos)
            << row.text << " -> " << message;
    }
}

class PasswordFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vexa-password-file-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "users").string();
        std::ofstream(path) << "alice:" << kSha512OfPw << "\n";
        ::chmod(path.c_str(), 0600);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string loadRefusal() {
        try {
            PasswordFile::load(path);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "(taken)";
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(PasswordFileOnDisk, LoadsOnlyAFileOthersCannotRead) {
    const struct {
        mode_t mode;
        bool loads;
    } rows[] = {{0600, true},  {0400, true},  {0640, true},  {0440, true},  {0604, false}, {0602, false},
                {0644, false}, {0666, false}, {0660, false}, {0620, false}, {0601, false}};
    for (const auto& row : rows) {
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        const std::string message = loadRefusal();
        if (row.loads) {
            EXPECT_EQ(message, "(taken)") << std::oct << row.mode;
        } else {
            EXPECT_NE(message.find("can be read or written by other users"), std::string::npos) << message;
            EXPECT_NE(message.find("chmod 600 " + path), std::string::npos) << message;
        }
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(PasswordFile::load(path).verify("alice", "pw"));
}

TEST_F(PasswordFileOnDisk, NamesTheFileWhenItCannotBeRead) {
    EXPECT_NE(loadRefusal().find("(taken)"), std::string::npos);
    std::filesystem::remove(path);
    EXPECT_EQ(loadRefusal(), "password file " + path + ": No such file or directory");
    path = dir.string();
    EXPECT_EQ(loadRefusal(), "password file " + path + ": not a regular file");
}

TEST(PasswordFile, AnUnknownUserCostsWhatTheCostliestKnownOneCosts) {
    // Unknown users are checked against the file's costliest hash, so the time does not tell
    // whether a name is in the file, also when cheap SHA-crypt lines (about 1 ms) stand beside
    // yescrypt ones (tens of ms) before or after them.
    const std::string slow = aliceHash();
    const struct {
        std::string text;
        const char* slowUser;
        bool mixed;
    } rows[] = {
        {"alice:" + slow + "\n", "alice", false},
        {std::string("aaron:") + kSha512OfPw + "\nalice:" + slow + "\n", "alice", true},
        {"alice:" + slow + "\nzoe:" + kSha512OfPw + "\n", "alice", true},
    };
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(row.text, "users");
        const testing::MedianTimes times =
            testing::alternatingMedians([&](int) { EXPECT_FALSE(file.verify(row.slowUser, "wrong")); },
                                        [&](int) { EXPECT_FALSE(file.verify("mallory", "wrong")); });
        EXPECT_TRUE(testing::takeTheSameTime(times)) << row.text;
        EXPECT_GT(times.firstMs, 1.0) << "the hash is meant to be slow";
        if (row.mixed) {
            EXPECT_NE(file.costWarning().find("password file users: its hashes are of different methods or "
                                              "costs ($6$, $y$j9T$)"),
                      std::string::npos)
                << file.costWarning();
        } else {
            EXPECT_EQ(file.costWarning(), "");
        }
    }
}

TEST(PasswordFile, TellsHashesOfDifferentCostApart) {
    // "pw" with 1000 rounds of sha512-crypt (made with Python's crypt module) beside the default.
    const std::string rounds = "$6$rounds=1000$saltsalt$nII71HJmawaDYdXrUHYtoWV/pe6ZN/"
                               "eQzrZXdKjhrcMU0onLRg6A5m38udZu.lA6f53rIQturF4FMx1X"
                               "99KF/0";
    const struct {
        std::string text;
        std::string warning;
    } rows[] = {
        {std::string("a:") + kSha512OfPw + "\nb:" + kSha512OfPw + "\n", ""},
        {"a:" + rounds + "\nb:" + rounds + "\n", ""},
        {std::string("a:") + kSha512OfPw + "\nb:" + rounds + "\n", "($6$, $6$rounds=1000$)"},
    };
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(row.text, "users");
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
