// Password guesses sent in parallel on real loopback sockets, with a real password file behind a
// check that counts (and can hold) what the server asks of it: a burst from one address costs no
// more checks than guesses in turn, and neither a burst nor the captures delay anyone else.
#include "AllocationFailures.h"
#include "AuthenticationStep.h"
#include "BasicCredentials.h"
#include "FailureThrottle.h"
#include "HttpServer.h"
#include "PasswordCheck.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "StubService.h"
#include "WaitingRequests.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace vexa {
namespace {

using testing::RawHttpClient;
using testing::RawResponse;

const std::string kRightPassword = "s3cret";
const std::string kWrongPassword = "guess";

std::string request(const std::string& user, const std::string& password) {
    return "GET /stub?in HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + encodeBase64(user + ":" + password) +
           "\r\n\r\n";
}

/// A password file's check that records each password it is asked about, in order, and holds the
/// checks of the wrong password until released.
class CountingPasswordCheck final : public PasswordCheck {
public:
    CountingPasswordCheck() {
        static const std::string hash = hashPassword(kRightPassword);
        file_ = std::make_unique<PasswordFile>(
            PasswordFile::parse("alice:" + hash + "\nbob:" + hash + "\n", "users"));
    }

    bool verify(std::string_view user, std::string_view password) const override {
        std::unique_lock lock(mutex_);
        checked_.emplace_back(password);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || password != kWrongPassword; });
        lock.unlock();
        return file_->verify(user, password);
    }

    /// Waits until `count` checks have started.
    void waitForChecks(std::size_t count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return checked_.size() >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> checked() const {
        const std::lock_guard lock(mutex_);
        return checked_;
    }

private:
    std::unique_ptr<PasswordFile> file_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<std::string> checked_;
    bool released_ = false;
};

/// Waits until `count` of the clients have an answer (or a close) to read; ends the test when
/// nothing more comes within the clients' bounded wait.
void waitForAnswers(const std::vector<std::unique_ptr<RawHttpClient>>& clients, std::size_t count) {
    while (true) {
        const std::size_t ready = testing::readableCount(clients);
        ASSERT_GT(ready, 0u) << "the server stopped answering";
        if (ready >= count) {
            return;
        }
    }
}

class ParallelPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetworkOptions network;
        network.passwords = passwords;
        server = testing::startStubServer(testing::stubWorkers([this] { captureStarted(); }), kCaptureWorkers,
                                          std::move(network));
        port = server->boundPort();
    }
    void TearDown() override {
        releaseCaptures();
        passwords->release();
    }

    RawResponse get(const std::string& from, const std::string& user, const std::string& password) {
        return RawHttpClient("127.0.0.1", port, from).exchange(request(user, password));
    }

    /// Capture workers wait here while holdCaptures is set.
    void captureStarted() {
        std::unique_lock lock(captureMutex);
        ++capturesStarted;
        captureChanged.notify_all();
        captureChanged.wait(lock, [&] { return !holdCaptures; });
    }
    void releaseCaptures() {
        const std::lock_guard lock(captureMutex);
        holdCaptures = false;
        captureChanged.notify_all();
    }

    static constexpr std::size_t kCaptureWorkers = 2;
    const std::shared_ptr<CountingPasswordCheck> passwords = std::make_shared<CountingPasswordCheck>();
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::mutex captureMutex;
    std::condition_variable captureChanged;
    bool holdCaptures = false;
    int capturesStarted = 0;
};

TEST_F(ParallelPasswordTest, ABurstFromOneAddressWaitsInAQueueOfBoundedRoom) {
    // As many as one address may hold open before its requests are whole (more are refused
    // before they are read at all).
    constexpr std::size_t kBurst = kMaxWaitingPerAddress;
    constexpr std::size_t kWaiting = kChecksWaitingPerClient;
    static_assert(kWaiting >= 2 * kBrowserConnectionsPerHost && kBurst > kWaiting + 1);
    const std::string attacker = "127.0.0.5";
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (std::size_t i = 0; i < kBurst; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port, attacker));
    }
    // A wrong guess is checked (and held there); the right password follows in every other
    // request, of which the queue takes as many as it holds (whichever the server reads first).
    clients[0]->send(request("alice", kWrongPassword));
    passwords->waitForChecks(1);
    for (std::size_t i = 1; i < kBurst; ++i) {
        clients[i]->send(request("alice", kRightPassword));
    }
    waitForAnswers(clients, kBurst - 1 - kWaiting);
    EXPECT_EQ(passwords->checked().size(), 1u) << "those beyond the queue were refused without a check";

    // One more from that address now is refused unchecked; another address is served at once
    // although the burst's check holds a checking thread.
    EXPECT_EQ(get(attacker, "alice", kRightPassword).statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(get("127.0.0.6", "bob", kRightPassword).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(passwords->checked(), (std::vector<std::string>{kWrongPassword, kRightPassword}));

    // The held guess fails; the first request in the queue is checked, and the others bear
    // credentials that have just passed: they go on without a check.
    passwords->release();
    EXPECT_EQ(clients[0]->readAll().statusLine, "HTTP/1.1 401 Unauthorized");
    std::size_t served = 0;
    for (std::size_t i = 1; i < kBurst; ++i) {
        const std::string status = clients[i]->readAll().statusLine;
        served += status == "HTTP/1.1 200 OK";
        EXPECT_TRUE(status == "HTTP/1.1 200 OK" || status == "HTTP/1.1 401 Unauthorized") << status;
    }
    EXPECT_EQ(served, kWaiting);
    EXPECT_EQ(passwords->checked(),
              (std::vector<std::string>{kWrongPassword, kRightPassword, kRightPassword}));
}

TEST_F(ParallelPasswordTest, APageOfPicturesFromOneBrowserIsServedWithOneCheck) {
    passwords->release();
    // Eight pictures at once, as a browser asks for them on its connections to one host.
    constexpr std::size_t kPictures = 8;
    const std::string browser = "127.0.0.9";
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (std::size_t i = 0; i < kPictures; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port, browser));
    }
    for (const auto& client : clients) {
        client->send(request("alice", kRightPassword));
    }
    for (const auto& client : clients) {
        EXPECT_EQ(client->readAll().statusLine, "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(passwords->checked().size(), 1u);
    // Later requests with the same credentials are let in without a check, also from another
    // address; a wrong password for that user ends that, and the right one is checked again.
    EXPECT_EQ(get(browser, "alice", kRightPassword).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(get("127.0.0.10", "alice", kRightPassword).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(passwords->checked().size(), 1u);
    EXPECT_EQ(get("127.0.0.11", "alice", kWrongPassword).statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(get(browser, "alice", kRightPassword).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(passwords->checked(),
              (std::vector<std::string>{kRightPassword, kWrongPassword, kRightPassword}));
}

TEST_F(ParallelPasswordTest, ChecksRunApartFromCaptures) {
    // Every capture worker busy with an authorised request...
    {
        const std::lock_guard lock(captureMutex);
        holdCaptures = true;
    }
    std::vector<std::unique_ptr<RawHttpClient>> captures;
    for (std::size_t i = 0; i < kCaptureWorkers; ++i) {
        captures.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port, "127.0.0.7"));
        captures.back()->send(request("alice", kRightPassword));
    }
    {
        std::unique_lock lock(captureMutex);
        captureChanged.wait(lock, [&] { return capturesStarted == static_cast<int>(kCaptureWorkers); });
    }
    // ...and still a password is checked: a wrong one is answered while they wait.
    passwords->release();
    EXPECT_EQ(get("127.0.0.8", "alice", kWrongPassword).statusLine, "HTTP/1.1 401 Unauthorized");
    releaseCaptures();
    for (const auto& capture : captures) {
        EXPECT_EQ(capture->readAll().body, "in");
    }
    // The captures' credentials were checked once: the second bore what the first had passed.
    EXPECT_EQ(passwords->checked().size(), 2u);
}

/// A password file's check that fails once, when told to, as memory running out makes it fail: the
/// check itself throws, or the message that brings its result back cannot be made at first.
class FailingPasswordCheck final : public PasswordCheck {
public:
    enum class Failure { None, Throws, ResultNotPosted };

    FailingPasswordCheck()
        : file_(PasswordFile::parse("alice:" + hashPassword(kRightPassword) + "\n", "users")) {}

    bool verify(std::string_view user, std::string_view password) const override {
        const Failure failure = next.exchange(Failure::None);
        if (failure == Failure::Throws) {
            throw std::bad_alloc();
        }
        const bool valid = file_.verify(user, password);
        if (failure == Failure::ResultNotPosted) {
            testing::failAllocationAfter(1); // the first allocation after the check, on this thread
        }
        return valid;
    }

    mutable std::atomic<Failure> next{Failure::None};

private:
    PasswordFile file_;
};

TEST(PasswordStepFailures, ACheckThatFailsStillEndsItsClientsTurn) {
    const auto passwords = std::make_shared<FailingPasswordCheck>();
    NetworkOptions network;
    network.passwords = passwords;
    const std::unique_ptr<HttpServer> server =
        testing::startStubServer(testing::stubWorkers(), 1, std::move(network));
    const std::string client = "127.0.0.12";
    const auto get = [&](const std::string& password) {
        return RawHttpClient("127.0.0.1", server->boundPort(), client).exchange(request("alice", password));
    };

    // A check that throws closes its connection without an answer...
    passwords->next = FailingPasswordCheck::Failure::Throws;
    RawHttpClient failing("127.0.0.1", server->boundPort(), client);
    failing.send(request("alice", kRightPassword));
    EXPECT_TRUE(failing.closedWithoutAnswer());
    // ...and the address's next request is checked (its result, not posted at the first try,
    // arrives all the same), and the one after it too.
    passwords->next = FailingPasswordCheck::Failure::ResultNotPosted;
    EXPECT_EQ(get(kWrongPassword).statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(get(kRightPassword).statusLine, "HTTP/1.1 200 OK");
}

} // namespace
} // namespace vexa
