#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexa::testing {

/// A response as it came off the wire.
struct RawResponse {
    std::string raw;                                          ///< every byte received
    std::string statusLine;                                   ///< without CR LF; empty when nothing came
    std::vector<std::pair<std::string, std::string>> headers; ///< in order
    std::string body;

    /// The first header of that name (exact), or "" when missing.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

/// Splits received bytes into status line, headers and body.
RawResponse parseRawResponse(std::string raw);

/// A TCP connection to 127.0.0.1 that sends raw bytes and reads until the server closes.
/// Every wait is bounded (30 s) so a broken server fails the test instead of hanging it.
class RawHttpClient {
public:
    explicit RawHttpClient(std::uint16_t port);
    /// A connection to `address` (IPv4 or IPv6 text), from `fromAddress` when one is given.
    /// Throws std::system_error with the connect error when nobody listens there.
    RawHttpClient(const std::string& address, std::uint16_t port, const std::string& fromAddress = {});
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    void send(const std::string& bytes);
    /// Reads until the server closes the connection.
    RawResponse readAll();
    /// Reads as a client on a slower network does: at most `bytesPerRead` at a time, with a
    /// pause before each read.
    RawResponse readAllPaced(std::size_t bytesPerRead, std::chrono::microseconds pause);
    /// Sends, then reads everything.
    RawResponse exchange(const std::string& bytes);
    /// True when the server closed the connection (or reset it) without sending a byte
    /// within the bounded wait.
    bool closedWithoutAnswer();
    /// Waits until the first byte of an answer is there (true) or the server closed the
    /// connection without one (false), reading nothing.
    bool waitForAnswer();
    /// True when the server has closed or reset the connection; looks without waiting and
    /// reads nothing.
    bool closedByServer();
    void closeSending();
    /// One receive: what has arrived (waiting up to 30 s for something); empty when closed.
    std::string receiveSome();
    /// Makes the receive buffer small (before reading starts), so that a client that stops
    /// reading holds back the server soon.
    void shrinkReceiveBuffer(int bytes);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

/// Waits up to 30 s until one of the clients has something to read (an answer or the server's
/// close), then tells how many have; 0 when nothing came in that time.
std::size_t readableCount(const std::vector<std::unique_ptr<RawHttpClient>>& clients);

/// One request: "GET <target> HTTP/1.1" with a Host header, on a new connection.
RawResponse httpGet(std::uint16_t port, const std::string& target, const std::string& method = "GET");

} // namespace vexa::testing
