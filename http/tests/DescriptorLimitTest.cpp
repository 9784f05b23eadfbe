// Clients without a password cannot take the service from others: idle connections near the
// descriptor limit, many idle connections of one address, and bodies sent without credentials.
#include "BasicCredentials.h"
#include "Eventually.h"
#include "HttpRequestReader.h"
#include "HttpServer.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "Sanitizers.h"
#include "SocketPlatform.h"
#include "StubService.h"
#include "TlsTestPeer.h"
#include "WaitingRequests.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vexa {
namespace {

using testing::RawHttpClient;
using testing::RawResponse;

/// The soft limit of open descriptors the server runs under in these tests.
constexpr rlim_t kLoweredLimit = 256;
/// Idle connections beyond what that limit could hold.
constexpr std::size_t kIdleCount = kLoweredLimit + 44;
/// The test's idle clients sit at descriptor numbers from here on, above the server's limit, so
/// that the process's one descriptor table is the server's alone below it.
constexpr int kFirstClientFd = 1024;

/// The process's soft limit lowered for one test, and restored afterwards.
class LoweredFileLimit {
public:
    explicit LoweredFileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredFileLimit(const LoweredFileLimit&) = delete;
    LoweredFileLimit& operator=(const LoweredFileLimit&) = delete;

private:
    rlimit saved_{};
};

/// TCP sockets made before the limit is lowered, at numbers above it.
class HighSockets {
public:
    explicit HighSockets(std::size_t count) {
        raiseOpenFileLimit();
        for (std::size_t i = 0; i < count; ++i) {
            const int low = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int high = low < 0 ? -1 : fcntl(low, F_DUPFD_CLOEXEC, kFirstClientFd);
            if (low >= 0) {
                close(low);
            }
            if (high < 0) {
                throw std::runtime_error("cannot make the test's client sockets");
            }
            fds_.push_back(high);
        }
    }
    ~HighSockets() {
        for (const int fd : fds_) {
            close(fd);
        }
    }
    HighSockets(const HighSockets&) = delete;
    HighSockets& operator=(const HighSockets&) = delete;

    /// Connects socket `index` to 127.0.0.1:port from `from`; returns its descriptor.
    int connectTo(std::size_t index, std::uint16_t port, const char* from) {
        const int fd = fds_.at(index);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            throw std::runtime_error("cannot connect a test client");
        }
        return fd;
    }
    int operator[](std::size_t index) const { return fds_.at(index); }
    std::size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

/// Whether the server has closed the connection, waiting up to `waitMs` for it. What the server
/// sent before (TLS session tickets) is read and dropped.
bool closedByServer(int fd, int waitMs) {
    pollfd watched{fd, POLLIN, 0};
    char buffer[4096];
    while (poll(&watched, 1, waitMs) == 1) {
        const ssize_t length = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (length == 0 || (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return true;
        }
        if (length < 0) {
            return false;
        }
    }
    return false;
}

/// The clients the server closed form the oldest part: returns how many.
std::size_t expectOldestClosedOthersOpen(const HighSockets& clients) {
    EXPECT_TRUE(closedByServer(clients[0], 20000)) << "the oldest idle connection is still open";
    std::size_t closedCount = 0;
    while (closedCount < clients.size() && closedByServer(clients[closedCount], 0)) {
        ++closedCount;
    }
    for (std::size_t i = closedCount; i < clients.size(); ++i) {
        EXPECT_FALSE(closedByServer(clients[i], 0)) << "idle connection " << i << " closed out of order";
    }
    return closedCount;
}

/// Clients spread over addresses in consecutive runs of `perGroup`: the server closed some, and
/// the oldest of each address first.
void expectOldestOfEachAddressClosed(const HighSockets& clients, std::size_t perGroup) {
    std::size_t closedInAll = 0;
    for (std::size_t first = 0; first < clients.size(); first += perGroup) {
        std::size_t closedCount = 0;
        while (first + closedCount < std::min(clients.size(), first + perGroup) &&
               closedByServer(clients[first + closedCount], closedCount == 0 ? 2000 : 0)) {
            ++closedCount;
        }
        for (std::size_t i = first + closedCount; i < std::min(clients.size(), first + perGroup); ++i) {
            EXPECT_FALSE(closedByServer(clients[i], 0)) << "idle connection " << i << " closed out of order";
        }
        closedInAll += closedCount;
    }
    EXPECT_GT(closedInAll, 0u) << "no idle connection made room";
}

std::string basic(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + encodeBase64(user + ":" + password) + "\r\n";
}

class DescriptorLimitTest : public ::testing::Test {
protected:
    void start(NetworkOptions options = {}) {
        server = testing::startStubServer(testing::stubWorkers(), 2, std::move(options));
        port = server->boundPort();
    }

    void SetUp() override {
        if (testing::kUnderSanitizer) {
            GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
        }
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(DescriptorLimitTest, IdleConnectionsBeyondTheLimitMakeRoomOldestFirst) {
    HighSockets idle(kIdleCount);
    const LoweredFileLimit limit(kLoweredLimit);
    start();
    for (std::size_t i = 0; i < idle.size(); ++i) {
        idle.connectTo(i, port, "127.0.0.1");
    }
    // A new client is answered in full; the connections that waited longest made room for it.
    const RawResponse response = testing::httpGet(port, "/stub?z=50");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body, "z=50");
    const std::size_t closedCount = expectOldestClosedOthersOpen(idle);
    // Every idle client is held while there is room.
    EXPECT_LE(closedCount, kIdleCount - connectionsBeforeMakingRoom(kLoweredLimit) + 2);
    EXPECT_LE(server->connectionCount(), connectionsBeforeMakingRoom(kLoweredLimit));
}

TEST_F(DescriptorLimitTest, AcceptRunningOutOfDescriptorsClosesTheOldestIdleConnection) {
    HighSockets idle(20);
    HighSockets late(1);
    const LoweredFileLimit limit(kLoweredLimit);
    start();
    for (std::size_t i = 0; i < idle.size(); ++i) {
        idle.connectTo(i, port, "127.0.0.1");
    }
    ASSERT_TRUE(testing::eventually([&] { return server->connectionCount() == idle.size(); }));
    // Something else in the process takes every descriptor left: the next accept fails.
    std::vector<int> fillers;
    for (int fd = dup(0); fd >= 0; fd = dup(0)) {
        fillers.push_back(fd);
    }
    const int fd = late.connectTo(0, port, "127.0.0.1");
    const std::string request = "GET /stub?late HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    pollfd watched{fd, POLLIN, 0};
    while (poll(&watched, 1, 20000) == 1) {
        const ssize_t length = recv(fd, buffer, sizeof buffer, 0);
        if (length <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(length));
    }
    for (const int filler : fillers) {
        close(filler);
    }
    EXPECT_EQ(testing::parseRawResponse(answer).body, "late");
    EXPECT_EQ(expectOldestClosedOthersOpen(idle), 1u);
}

TEST_F(DescriptorLimitTest, HandshakenTlsConnectionsBeyondTheLimitMakeRoom) {
    NetworkOptions options;
    options.tls = testing::selfSignedTlsContext();
    HighSockets idle(kIdleCount);
    HighSockets late(1);
    const LoweredFileLimit limit(kLoweredLimit);
    start(std::move(options));
    // Spread over addresses, each under its own limit of waiting connections.
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"};
    constexpr std::size_t kPerSource = (kIdleCount + std::size(sources) - 1) / std::size(sources);
    std::vector<std::unique_ptr<testing::TlsClient>> sessions;
    for (std::size_t i = 0; i < idle.size(); ++i) {
        sessions.push_back(
            std::make_unique<testing::TlsClient>(idle.connectTo(i, port, sources[i / kPerSource])));
        ASSERT_TRUE(sessions.back()->handshake()) << "connection " << i;
    }
    testing::TlsClient client(late.connectTo(0, port, "127.0.0.1"));
    ASSERT_TRUE(client.handshake());
    client.send("GET /stub?z=50 HTTP/1.1\r\n\r\n");
    const RawResponse response = testing::parseRawResponse(client.readAll());
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body, "z=50");
    expectOldestOfEachAddressClosed(idle, kPerSource);
    EXPECT_LE(server->connectionCount(), connectionsBeforeMakingRoom(kLoweredLimit));
}

TEST_F(DescriptorLimitTest, WithPasswordsOneAddressHoldsAtMostItsLimitOfWaitingConnections) {
    static const std::string hash = hashPassword("s3cret");
    const struct {
        const char* name;
        bool passwords;
        std::size_t held; ///< of kMaxWaitingPerAddress + 1 idle connections from one address
    } rows[] = {
        {"with passwords", true, kMaxWaitingPerAddress},
        {"described server: no limit", false, kMaxWaitingPerAddress + 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NetworkOptions options;
        if (row.passwords) {
            options.passwords =
                std::make_shared<PasswordFile>(PasswordFile::parse("alice:" + hash + "\n", "users"));
        }
        start(std::move(options));
        std::vector<std::unique_ptr<RawHttpClient>> idle;
        for (std::size_t i = 0; i < kMaxWaitingPerAddress; ++i) {
            idle.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port, "127.0.0.9"));
        }
        ASSERT_TRUE(testing::eventually([&] { return server->connectionCount() == kMaxWaitingPerAddress; }));
        // One over, from the same address.
        RawHttpClient over("127.0.0.1", port, "127.0.0.9");
        if (row.held == kMaxWaitingPerAddress) {
            EXPECT_TRUE(over.closedWithoutAnswer());
        } else {
            EXPECT_TRUE(testing::eventually([&] { return server->connectionCount() == row.held; }));
        }
        // Another address is served, and the limited one again once one of its connections ends.
        RawHttpClient other("127.0.0.1", port, "127.0.0.10");
        EXPECT_EQ(other.exchange("GET /stub?x HTTP/1.1\r\n" + basic("alice", "s3cret") + "\r\n").body, "x");
        idle.pop_back();
        RawHttpClient again("127.0.0.1", port, "127.0.0.9");
        EXPECT_EQ(again.exchange("GET /stub?y HTTP/1.1\r\n" + basic("alice", "s3cret") + "\r\n").body, "y");
        server.reset();
    }
}

TEST_F(DescriptorLimitTest, WithPasswordsNoBodyIsReadBeforeTheCredentialsAreValid) {
    static const std::string hash = hashPassword("s3cret");
    NetworkOptions options;
    options.passwords = std::make_shared<PasswordFile>(PasswordFile::parse("alice:" + hash + "\n", "users"));
    start(std::move(options));
    const std::string body = "z=25&" + std::string(kMaxFormBodyBytes - 5, 't');
    const std::string head = "POST /stub HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n";
    const struct {
        const char* name;
        std::string credentials;
        bool answeredBeforeBody;
    } rows[] = {
        {"none", "", true},
        {"malformed Base64", "Authorization: Basic YWxpY2U6czNjcmV0=\r\n", true},
        {"no colon", "Authorization: Basic " + encodeBase64("alice") + "\r\n", true},
        {"wrong password", basic("alice", "s3cret!"), true},
        {"unknown user", basic("mallory", "s3cret"), true},
        {"right", basic("alice", "s3cret"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttpClient client(port);
        client.send(head + row.credentials + "\r\n");
        if (row.answeredBeforeBody) {
            // Answered while not one byte of the body has been sent.
            ASSERT_TRUE(client.waitForAnswer());
            const RawResponse response = client.readAll();
            EXPECT_EQ(response.statusLine, "HTTP/1.1 401 Unauthorized");
            EXPECT_EQ(response.header("WWW-Authenticate"), "Basic realm=\"Vexa\", charset=\"UTF-8\"");
        } else {
            client.send(body);
            const RawResponse response = client.readAll();
            EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(response.body, body);
        }
    }
}

} // namespace
} // namespace vexa
