#include "PrivateFile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vexa {
namespace {

/// Mode bits a private file must not have: any for others, group write. Group read is allowed
/// (640); group execute lets nobody read or change the file and is allowed too.
constexpr mode_t kRefusedModeBits = S_IRWXO | S_IWGRP;

/// Closes a descriptor when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string readPrivateFile(const std::string& path, std::string_view label, std::size_t maxBytes) {
    const std::string name = std::string(label) + " " + path + ": ";
    const auto refusal = [&name](std::string reason, bool sharedWithOthers = false) {
        return PrivateFileError(name, std::move(reason), sharedWithOthers);
    };
    // Opened without blocking, so that a FIFO or a device cannot hold the caller in open(); what
    // it is decides afterwards, on the descriptor that is then read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw refusal(std::strerror(errno));
    }
    const OpenFile file(fd);
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) {
        throw refusal(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw refusal("not a regular file");
    }
    if ((status.st_mode & kRefusedModeBits) != 0) {
        std::array<char, 8> mode{};
        std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw refusal(std::string("can be read or written by other users (mode ") + mode.data() +
                          "); make it private: chmod 600 " + path,
                      true);
    }
    const std::string tooLarge = "larger than " + sizeText(maxBytes);
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        throw refusal(tooLarge);
    }
    std::string text;
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t got = ::read(file.fd(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw refusal(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
        if (text.size() > maxBytes) {
            throw refusal(tooLarge);
        }
    }
    return text;
}

} // namespace vexa
