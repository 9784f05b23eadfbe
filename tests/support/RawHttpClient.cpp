#include "RawHttpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vexa::testing {

RawHttpClient::RawHttpClient(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error("socket failed");
    }
    timeval timeout{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        throw std::runtime_error("connect failed: " + std::to_string(errno));
    }
}

namespace {

addrinfo* numericAddress(const std::string& address, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
        throw std::runtime_error("not an address: " + address);
    }
    return found;
}

} // namespace

RawHttpClient::RawHttpClient(const std::string& address, std::uint16_t port, const std::string& fromAddress) {
    addrinfo* target = numericAddress(address, port);
    fd_ = socket(target->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        freeaddrinfo(target);
        throw std::runtime_error("socket failed");
    }
    timeval timeout{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (!fromAddress.empty()) {
        addrinfo* source = numericAddress(fromAddress, 0);
        const int bound = bind(fd_, source->ai_addr, source->ai_addrlen);
        freeaddrinfo(source);
        if (bound != 0) {
            const int error = errno;
            close(fd_);
            freeaddrinfo(target);
            throw std::system_error(error, std::generic_category(), "bind " + fromAddress);
        }
    }
    const int connected = connect(fd_, target->ai_addr, target->ai_addrlen);
    const int error = errno;
    freeaddrinfo(target);
    if (connected != 0) {
        close(fd_);
        fd_ = -1;
        throw std::system_error(error, std::generic_category(), "connect " + address);
    }
}

std::string RawHttpClient::receiveSome() {
    char buffer[65536];
    while (true) {
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            throw std::runtime_error("nothing arrived within 30 s");
        }
        return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
    }
}

void RawHttpClient::shrinkReceiveBuffer(int bytes) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

RawHttpClient::~RawHttpClient() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void RawHttpClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send failed");
        }
        sent += static_cast<std::size_t>(n);
    }
}

RawResponse RawHttpClient::readAll() { return readAllPaced(65536, std::chrono::microseconds(0)); }

RawResponse RawHttpClient::readAllPaced(std::size_t bytesPerRead, std::chrono::microseconds pause) {
    std::string raw;
    std::vector<char> buffer(bytesPerRead);
    while (true) {
        if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
        }
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            throw std::runtime_error("the server neither answered nor closed within 30 s");
        }
        if (n <= 0) {
            break;
        }
        raw.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return parseRawResponse(std::move(raw));
}

RawResponse RawHttpClient::exchange(const std::string& bytes) {
    send(bytes);
    return readAll();
}

bool RawHttpClient::closedWithoutAnswer() { return readAll().raw.empty(); }

bool RawHttpClient::waitForAnswer() {
    char first = 0;
    while (true) {
        const ssize_t n = recv(fd_, &first, 1, MSG_PEEK);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            throw std::runtime_error("the server neither answered nor closed within 30 s");
        }
        return n > 0;
    }
}

bool RawHttpClient::closedByServer() {
    char first = 0;
    ssize_t n = 0;
    do {
        n = recv(fd_, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void RawHttpClient::closeSending() { shutdown(fd_, SHUT_WR); }

std::size_t readableCount(const std::vector<std::unique_ptr<RawHttpClient>>& clients) {
    std::vector<pollfd> fds;
    for (const auto& client : clients) {
        fds.push_back({client->fd(), POLLIN, 0});
    }
    int ready = 0;
    do {
        ready = poll(fds.data(), fds.size(), 30000);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 ? 0 : static_cast<std::size_t>(ready);
}

} // namespace vexa::testing
