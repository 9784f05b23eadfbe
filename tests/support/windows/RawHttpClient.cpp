// The raw test client over Winsock, for the server's tests under Wine.
#include "RawHttpClient.h"

#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace vexa::testing {
namespace {

/// Every wait of the client, in milliseconds (SO_RCVTIMEO's unit on Windows).
constexpr DWORD kWaitMs = 30000;

// Winsock's SOCKET is an unsigned, pointer-sized handle; the constructor narrows it to the int
// fd_, and this widens it again for later calls.
SOCKET socketOf(int fd) { return static_cast<SOCKET>(fd); }

// The static's initializer runs once per process, even with clients made on several threads. If it
// throws, the static stays uninitialized and the next client tries again.
void startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("WSAStartup failed");
        }
        return true;
    }();
    (void)started;
}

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

// Must be asked straight after the failed recv, since another Winsock call on this thread may
// replace the error.
bool timedOut() { return WSAGetLastError() == WSAETIMEDOUT; }

} // namespace

RawHttpClient::RawHttpClient(std::uint16_t port) : RawHttpClient("127.0.0.1", port) {}

RawHttpClient::RawHttpClient(const std::string& address, std::uint16_t port, const std::string& fromAddress) {
    startWinsock();
    addrinfo* target = numericAddress(address, port);
    const SOCKET made = socket(target->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (made == INVALID_SOCKET) {
        freeaddrinfo(target);
        throw std::runtime_error("socket failed: WSA error " + std::to_string(WSAGetLastError()));
    }
    fd_ = static_cast<int>(made);
    const DWORD timeout = kWaitMs;
    setsockopt(made, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(made, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    if (!fromAddress.empty()) {
        // Port 0 leaves the local port to the system; only the source address is fixed.
        addrinfo* source = numericAddress(fromAddress, 0);
        const int bound = bind(made, source->ai_addr, static_cast<int>(source->ai_addrlen));
        freeaddrinfo(source);
        if (bound != 0) {
            const int error = WSAGetLastError();
            closesocket(made);
            freeaddrinfo(target);
            throw std::system_error(error, std::system_category(), "bind " + fromAddress);
        }
    }
    const int connected = connect(made, target->ai_addr, static_cast<int>(target->ai_addrlen));
    // Read before the cleanup calls, which may replace the thread's last error; it has meaning
    // only when connect failed.
    const int error = WSAGetLastError();
    freeaddrinfo(target);
    if (connected != 0) {
        closesocket(made);
        fd_ = -1;
        throw std::system_error(error, std::system_category(), "connect " + address);
    }
}

RawHttpClient::~RawHttpClient() {
    if (fd_ >= 0) {
        closesocket(socketOf(fd_));
    }
}

// Gives what a single recv yields, at most 65536 bytes. An empty string means the connection was
// closed or failed, while silence throws.
std::string RawHttpClient::receiveSome() {
    char buffer[65536];
    const int n = recv(socketOf(fd_), buffer, sizeof buffer, 0);
    if (n < 0 && timedOut()) {
        throw std::runtime_error("nothing arrived within 30 s");
    }
    return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

void RawHttpClient::shrinkReceiveBuffer(int bytes) {
    setsockopt(socketOf(fd_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// One call may take only part of the bytes, so the loop resumes at the offset reached: if 4 of 10
// are taken, the next call offers the remaining 6.
void RawHttpClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = ::send(socketOf(fd_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            throw std::runtime_error("send failed");
        }
        sent += static_cast<std::size_t>(n);
    }
}

RawResponse RawHttpClient::readAll() { return readAllPaced(65536, std::chrono::microseconds(0)); }

// Reads until the connection ends, not until the response is complete, so a connection the server
// keeps open ends in the timeout error. The 30 s apply to each recv, not to the whole answer. With
// 1000 bytes per read and a 10 ms pause, the client takes at most about 100 kB/s.
RawResponse RawHttpClient::readAllPaced(std::size_t bytesPerRead, std::chrono::microseconds pause) {
    std::string raw;
    std::vector<char> buffer(bytesPerRead);
    while (true) {
        if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
        }
        const int n = recv(socketOf(fd_), buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n < 0 && timedOut()) {
            throw std::runtime_error("the server neither answered nor closed within 30 s");
        }
        // What arrived before a reset is kept and parsed just as after an orderly close.
        if (n <= 0) {
            break; // closed, or reset
        }
        raw.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return parseRawResponse(std::move(raw));
}

RawResponse RawHttpClient::exchange(const std::string& bytes) {
    send(bytes);
    return readAll();
}

// A server that stays silent but keeps the connection open makes readAll throw, so that case is
// not reported as false.
bool RawHttpClient::closedWithoutAnswer() { return readAll().raw.empty(); }

// MSG_PEEK leaves the byte in the socket, so a later readAll still gets the answer from its start.
bool RawHttpClient::waitForAnswer() {
    char first = 0;
    const int n = recv(socketOf(fd_), &first, 1, MSG_PEEK);
    if (n < 0 && timedOut()) {
        throw std::runtime_error("the server neither answered nor closed within 30 s");
    }
    return n > 0;
}

bool RawHttpClient::closedByServer() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socketOf(fd_), &readable);
    timeval now{0, 0};
    // The zero timeout makes this a check without waiting; Winsock ignores select's first
    // argument.
    if (select(0, &readable, nullptr, nullptr, &now) <= 0) {
        return false; // nothing to read: still open
    }
    char first = 0;
    // A closed connection also counts as readable, so the peek decides: 0 or an error means
    // closed. With unread data still waiting the result is false, even if the server has closed
    // behind it.
    return recv(socketOf(fd_), &first, 1, MSG_PEEK) <= 0;
}

// Ends the sending direction only: the server sees the end of the request, and its answer can
// still be read.
void RawHttpClient::closeSending() { shutdown(socketOf(fd_), SD_SEND); }

std::size_t readableCount(const std::vector<std::unique_ptr<RawHttpClient>>& clients) {
    std::vector<WSAPOLLFD> fds;
    for (const auto& client : clients) {
        fds.push_back({socketOf(client->fd()), POLLRDNORM, 0});
    }
    // Returns as soon as one client has an event, so the count may be below what a later call
    // finds. Closed connections count too; a timeout or a failed call gives 0.
    const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(kWaitMs));
    return ready < 0 ? 0 : static_cast<std::size_t>(ready);
}

} // namespace vexa::testing
