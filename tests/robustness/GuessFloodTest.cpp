// vexa-server with a password file while many addresses keep a wrong guess each in flight: a real
// user's first login is checked before the guesses queued ahead of it, and every guess is still
// answered.
#include "BasicCredentials.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vexa {
namespace {

using testing::RawHttpClient;

/// Addresses with one wrong guess each: several times what the two checking threads get through
/// in the time a few checks take.
constexpr int kGuessingAddresses = 48;

std::string login(const std::string& user, const std::string& password) {
    return "GET /capture?z=10 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " +
           encodeBase64(user + ":" + password) + "\r\n\r\n";
}

/// A private folder with a password file of alice and bob, both with the password "right".
class PasswordFolder {
public:
    PasswordFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-guesses-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        const std::string hash = hashPassword("right");
        std::ofstream(file()) << "alice:" << hash << "\nbob:" << hash << "\n";
        std::filesystem::permissions(file(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write);
    }
    ~PasswordFolder() { std::filesystem::remove_all(folder_); }
    PasswordFolder(const PasswordFolder&) = delete;
    PasswordFolder& operator=(const PasswordFolder&) = delete;

    std::string file() const { return (folder_ / "users").string(); }

private:
    std::filesystem::path folder_;
};

/// How many of the clients have an answer (or a close) to read, after waiting up to `waitMs` for one.
int answered(const std::vector<std::unique_ptr<RawHttpClient>>& clients, int waitMs) {
    std::vector<pollfd> fds;
    for (const auto& client : clients) {
        fds.push_back({client->fd(), POLLIN, 0});
    }
    return std::max(0, poll(fds.data(), fds.size(), waitMs));
}

TEST(GuessFlood, AUsersFirstLoginIsCheckedBeforeTheGuessesQueuedAheadOfIt) {
    const PasswordFolder passwords;
    testing::ServerProcess server(
        VEXA_SERVER_PATH,
        {"--port", "0", "--bind", "127.0.0.1", "--screen", "test-pattern", "--auth-file", passwords.file()},
        {});
    ASSERT_NE(server.port(), 0) << server.startLine();

    std::vector<std::unique_ptr<RawHttpClient>> guesses;
    for (int i = 0; i < kGuessingAddresses; ++i) {
        guesses.push_back(
            std::make_unique<RawHttpClient>("127.0.0.1", server.port(), "127.0.5." + std::to_string(1 + i)));
        guesses.back()->send(login("alice", "guess"));
    }
    // The checks are under way once a guess is answered; the others wait in the queue.
    ASSERT_GT(answered(guesses, 30000), 0) << "no guess was answered";

    RawHttpClient user("127.0.0.1", server.port(), "127.0.6.1");
    user.send(login("bob", "right"));
    EXPECT_EQ(user.readAll().statusLine, "HTTP/1.1 200 OK");
    const int answeredBefore = answered(guesses, 0);
    RecordProperty("guesses_answered_before_the_user", answeredBefore);
    EXPECT_LT(answeredBefore, kGuessingAddresses / 4)
        << "the user's check waited for " << answeredBefore << " of " << kGuessingAddresses << " guesses";

    for (auto& guess : guesses) {
        EXPECT_EQ(guess->readAll().statusLine, "HTTP/1.1 401 Unauthorized");
    }
}

} // namespace
} // namespace vexa
