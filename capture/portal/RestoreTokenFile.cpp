#include "RestoreTokenFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {
namespace {

constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kMaxTokenFileBytes = 256;
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string errnoText(const std::string& step, const std::filesystem::path& path) {
    return step + " \"" + path.string() + "\": " + std::strerror(errno);
}

/// Creates `folder` and its missing parents, each readable by the user only.
std::string makeUserFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            return errnoText("could not create", partial);
        }
    }
    return {};
}

} // namespace

bool isUuidText(const std::string& text) {
    if (text.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) {
            return false;
        }
    }
    return true;
}

std::filesystem::path RestoreTokenFile::defaultPath() {
    std::filesystem::path state;
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && stateHome[0] == '/') {
        state = stateHome;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return state / "vexa" / "screencast-restore-token";
}

std::string RestoreTokenFile::load() const {
    if (path_.empty()) {
        return {};
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char bytes[kMaxTokenFileBytes];
    const ssize_t length = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (length <= 0) {
        return {};
    }
    std::string token(bytes, static_cast<std::size_t>(length));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) {
        token.pop_back();
    }
    return isUuidText(token) ? token : std::string();
}

std::string RestoreTokenFile::store(const std::string& token) const {
    if (path_.empty()) {
        return "no folder for the screen-sharing permission (neither XDG_STATE_HOME nor HOME is set)";
    }
    if (token.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            return errnoText("could not remove", path_);
        }
        return {};
    }
    if (std::string failure = makeUserFolder(path_.parent_path()); !failure.empty()) {
        return failure;
    }
    // Written beside the old file and renamed over it, so a reader never sees half a token.
    const std::filesystem::path temporary = path_.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        return errnoText("could not create", temporary);
    }
    const std::string line = token + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        errno = written ? errno : writeErrno;
        std::string failure = errnoText("could not write", temporary);
        ::unlink(temporary.c_str());
        return failure;
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::string failure = errnoText("could not replace", path_);
        ::unlink(temporary.c_str());
        return failure;
    }
    return {};
}

} // namespace vexa
