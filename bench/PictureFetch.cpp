#include "PictureFetch.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace vexa::bench {
namespace {

constexpr std::size_t kFirstBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kReadBytes = std::size_t{1} << 18;

/// A socket that closes itself.
class Socket {
public:
    Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) {
            throw std::runtime_error("socket failed");
        }
    }
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

Fetched PictureFetch::get(const std::string& target) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Socket connection;
    const timeval timeout{30, 0};
    setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed: " + std::to_string(errno));
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(connection.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        throw std::runtime_error("send failed");
    }
    if (received_.size() < kFirstBufferBytes) {
        received_.resize(kFirstBufferBytes);
    }
    Fetched fetched;
    std::size_t used = 0;
    for (;;) {
        if (received_.size() - used < kReadBytes) {
            received_.resize(2 * received_.size()); // kept for the next answers
        }
        const ssize_t n = recv(connection.fd(), received_.data() + used, received_.size() - used, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::runtime_error("nothing arrived within 30 s");
        }
        if (n == 0) {
            break;
        }
        if (used == 0) {
            fetched.firstByte = Clock::now() - start;
        }
        used += static_cast<std::size_t>(n);
    }
    fetched.whole = Clock::now() - start;
    const std::string_view answer(received_.data(), used);
    const std::size_t lineEnd = answer.find("\r\n");
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (lineEnd == std::string_view::npos || headEnd == std::string_view::npos) {
        throw std::runtime_error("no HTTP answer");
    }
    fetched.statusLine = std::string(answer.substr(0, lineEnd));
    fetched.bodyBytes = used - headEnd - 4;
    return fetched;
}

} // namespace vexa::bench
