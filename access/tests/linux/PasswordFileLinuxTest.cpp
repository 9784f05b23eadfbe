/*
 * Checks the password file against Linux itself: the hash methods libcrypt verifies, and which
 * paths and modes PasswordFile::load accepts. The fixture starts from a file with mode 0600; each
 * test then changes the mode, the size or what the path leads to, and reads the outcome from
 * loadRefusal, which gives "(taken)" for a file that loads. Most refusals are compared whole,
 * because they must name the path and tell the user what to do.
 */
#include "PasswordFile.h"
#include "PasswordFileFixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace vexa {
namespace {

/// "pw" in sha512-crypt: quick.
constexpr const char* kSha512OfPw =
    "$6$saltsalt$pauPrmdmG4BTE9h2HPmywiw152IFch6BJCEsaY6D.PLTfpV8sqvXwWdyfsgVgozkYH9B80bAip/08R2BPH2xk/";

TEST(PasswordFile, ChecksEveryStrongMethodOfLibcrypt) {
    // Known hashes of "pw" (made with Python's crypt module on Debian 12).
    const struct {
        const char* method;
        const char* hash;
    } rows[] = {
        {"yescrypt", "$y$j9T$saltsaltsaltsalt$Mkop2YSmqnE/srxZXCgSM8Zno4NJ3fN6dZnE9U8QZpC"},
        {"scrypt, r = 32", "$7$6U..../....saltsalt$0s0v1m1sbXyDGjjYv.tJstlf12tL08N5ywPebEG9jq4"},
        {"bcrypt", "$2b$04$saltsaltsaltsaltsaltsu5ULWhhz6l4K00sJ63H5wmjrmfw8php6"},
        {"sha512-crypt", kSha512OfPw},
        {"sha256-crypt", "$5$saltsalt$0rl.MZtoLLPP3X0Rdl8riRnphIcAXJY27/aOAyK2hB5"},
    };
    // The wrong password differs in the case of one letter, so a check that ignored case would be
    // caught.
    for (const auto& row : rows) {
        const PasswordFile file = PasswordFile::parse(std::string("u:") + row.hash + "\n", "users");
        EXPECT_TRUE(file.verify("u", "pw")) << row.method;
        EXPECT_FALSE(file.verify("u", "pW")) << row.method;
    }
}

/// The file private to its owner to begin with (as the folder's files are not always).
class PasswordFileModes : public testing::PasswordFileOnDisk {
protected:
    // The base class goes first, since chmod needs its file to exist at path.
    void SetUp() override {
        testing::PasswordFileOnDisk::SetUp();
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
};

TEST_F(PasswordFileModes, LoadsOnlyAFileOthersCannotRead) {
    // The rows fit the rule mode & 0027 == 0: the group may read or execute but not write, and
    // others may do nothing. So 0650 loads (0650 & 0027 is 0), while 0620 leaves 0020 and 0601
    // leaves 0001.
    const struct {
        mode_t mode;
        bool loads;
    } rows[] = {{0600, true},  {0400, true},  {0640, true},  {0440, true},  {0650, true},
                {0750, true},  {0604, false}, {0602, false}, {0644, false}, {0666, false},
                {0660, false}, {0620, false}, {0601, false}, {0670, false}};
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

TEST_F(PasswordFileModes, NamesTheFileWhenItCannotBeRead) {
    EXPECT_NE(loadRefusal().find("(taken)"), std::string::npos);
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(path, 1024 * 1024 + 1);
    EXPECT_EQ(loadRefusal(), "password file " + path + ": larger than 1 MiB");
    std::filesystem::remove(path);
    EXPECT_EQ(loadRefusal(), "password file " + path + ": No such file or directory");
    path = dir.string();
    EXPECT_EQ(loadRefusal(), "password file " + path + ": not a regular file");
}

TEST_F(PasswordFileModes, FollowsALinkAndChecksTheFileItLeadsTo) {
    const std::string file = path;
    path = (dir / "link").string();
    std::filesystem::create_symlink(file, path);
    // On Linux a symbolic link's own mode reads as 0777, so judging the link instead of its target
    // would refuse this file.
    EXPECT_EQ(loadRefusal(), "(taken)");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // The message names the link, the path that was asked for, although the mode is the target's.
    EXPECT_EQ(loadRefusal(),
              "password file " + path +
                  ": can be read or written by other users (mode 0644); make it private: chmod 600 " + path);
    // The link stays but leads nowhere, which is reported like a missing file.
    std::filesystem::remove(file);
    EXPECT_EQ(loadRefusal(), "password file " + path + ": No such file or directory");
}

TEST_F(PasswordFileModes, RefusesADevice) {
    path = "/dev/null";
    EXPECT_EQ(loadRefusal(), "password file /dev/null: not a regular file");
}

TEST_F(PasswordFileModes, RefusesAFifoWithoutWaitingForAWriter) {
    // Opening a FIFO for reading waits for a writer unless it is opened without blocking.
    path = (dir / "fifo").string();
    // Mode 0600 leaves the file's type as the reason to refuse it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(loadRefusal(), "password file " + path + ": not a regular file");
}

} // namespace
} // namespace vexa
