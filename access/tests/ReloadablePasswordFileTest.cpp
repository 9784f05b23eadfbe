/*
 * Checks that a ReloadablePasswordFile changes its users on reload() alone and keeps the last good
 * file when a new one is refused. The fixture gives each test its own folder with a one-user file,
 * which the tests overwrite in place before calling reload(). The first test goes through good and
 * refused files in sequence, each step relying on the state the one before left. The second swaps
 * two files while other threads verify passwords.
 */
#include "ReloadablePasswordFile.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vexa {
namespace {

/// sha512-crypt hashes of "pw" and of "new": quick to check.
constexpr const char* kSha512OfPw =
    "$6$saltsalt$pauPrmdmG4BTE9h2HPmywiw152IFch6BJCEsaY6D.PLTfpV8sqvXwWdyfsgVgozkYH9B80bAip/08R2BPH2xk/";
constexpr const char* kSha512OfNew =
    "$6$saltsalt$u2DGO68xrz65LmvaxnodFmn/4s1W3RVMnWC1KMQx4LHUhzRrIEKu79yIOLsSn0JOanxqedoMkKA4rdyuTz88e1";

class ReloadablePasswordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's folder.
        dir = std::filesystem::temp_directory_path() /
              ("vexa-reloadable-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "users").string();
        write(std::string("alice:") + kSha512OfPw + "\n", 0600);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const std::string& text, mode_t mode) const {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the mode is set and before a reload reads it.
        std::ofstream(path, std::ios::trunc) << text;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(ReloadablePasswordFileTest, TakesANewFileAndKeepsTheOldOneWhenTheNewIsRefused) {
    ReloadablePasswordFile users(path);
    EXPECT_TRUE(users.verify("alice", "pw"));

    write(std::string("alice:") + kSha512OfNew + "\nbob:" + kSha512OfPw + "\n", 0600);
    EXPECT_TRUE(users.verify("alice", "pw")) << "nothing changes before a reload";
    EXPECT_EQ(users.reload()->userCount(), 2u);
    EXPECT_TRUE(users.verify("alice", "new"));
    EXPECT_FALSE(users.verify("alice", "pw"));
    EXPECT_TRUE(users.verify("bob", "pw"));

    // Each row has one thing wrong: the first text would be accepted with mode 0600, and the other
    // two have a good mode but bad contents.
    const struct {
        std::string text;
        mode_t mode;
        const char* reason;
    } refused[] = {
        {std::string("alice:") + kSha512OfPw + "\n", 0644, "can be read or written by other users"},
        {"alice:plain text\n", 0600, "line 1: the password must be"},
        {"", 0600, "no users"},
    };
    for (const auto& row : refused) {
        write(row.text, row.mode);
        try {
            users.reload();
            ADD_FAILURE() << "taken: " << row.text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("password file " + path + ": " + row.reason),
                      std::string::npos)
                << error.what();
        }
        // Two users and alice's password "new" mark the file taken before the loop; no refused row
        // has both, so a partial swap would show here.
        EXPECT_EQ(users.current()->userCount(), 2u);
        EXPECT_TRUE(users.verify("alice", "new")) << row.reason;
        EXPECT_FALSE(users.verify("alice", "pw")) << row.reason;
    }
    std::filesystem::remove(path);
    EXPECT_THROW(users.reload(), std::runtime_error);
    EXPECT_TRUE(users.verify("bob", "pw"));
}

TEST_F(ReloadablePasswordFileTest, ChecksInFlightDuringReloadsSeeOneFileOrTheOther) {
    // Both files know bob with the same password; alice's changes. Checks running on other
    // threads while the file is swapped always find bob, and in each file alice has exactly one
    // of her two passwords.
    ReloadablePasswordFile users(path);
    const std::string oldFile = std::string("alice:") + kSha512OfPw + "\nbob:" + kSha512OfNew + "\n";
    const std::string newFile = std::string("alice:") + kSha512OfNew + "\nbob:" + kSha512OfNew + "\n";
    write(oldFile, 0600);
    // Needed before the threads start: the file from SetUp has no bob, so checks against it would
    // be counted as wrong.
    users.reload();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> checks{0};
    std::vector<std::thread> checkers;
    for (int i = 0; i < 2; ++i) {
        checkers.emplace_back([&] {
            while (!done) {
                const bool bob = users.verify("bob", "new");
                // Both of alice's checks must use one snapshot. Two calls of users.verify could
                // fall on either side of a reload and find both passwords right, or neither.
                const std::shared_ptr<const PasswordFile> file = users.current();
                // For two bools != means exactly one is true.
                const bool alice = file->verify("alice", "pw") != file->verify("alice", "new");
                wrong += (bob && alice) ? 0 : 1;
                ++checks;
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        // Writing and reloading take turns on this one thread, so no reload meets a half-written
        // file. Round 0 brings in newFile, and round 19 ends on oldFile.
        write(round % 2 == 0 ? newFile : oldFile, 0600);
        users.reload();
    }
    // Must come before the joins, as the checkers loop until they see it.
    done = true;
    for (std::thread& checker : checkers) {
        checker.join();
    }
    EXPECT_EQ(wrong, 0);
    // Without this the test would also pass if no check had run.
    EXPECT_GT(checks, 0);
}

} // namespace
} // namespace vexa
