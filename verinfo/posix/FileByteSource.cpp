/*
 * Gives bounds-checked random access to a regular file through a POSIX descriptor. open() turns
 * away other kinds of file and records the size once, and read() checks each request against that
 * size. Reads use pread, so they depend on no file position left by an earlier read. The object
 * owns its descriptor: a move hands it over, and the destructor closes it.
 */
#include "ByteSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {

std::optional<FileByteSource> FileByteSource::open(const std::string& path) {
    // O_NONBLOCK keeps open() from waiting for a writer when the name is a FIFO; the
    // regular-file check below then turns such names away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    return FileByteSource(descriptor, static_cast<std::uint64_t>(status.st_size));
}

FileByteSource::FileByteSource(FileByteSource&& other) noexcept : handle_(other.handle_), size_(other.size_) {
    // Without this the source's destructor would close the descriptor that this object now owns.
    other.handle_ = kNoHandle;
}

FileByteSource::~FileByteSource() {
    if (handle_ != kNoHandle) {
        ::close(static_cast<int>(handle_));
    }
}

std::optional<std::vector<std::uint8_t>> FileByteSource::read(std::uint64_t offset,
                                                              std::uint64_t count) const {
    // Subtracting avoids the overflow that offset + count could have: with size_ 100, offset 90
    // and count 20, 20 > 10 is refused.
    if (offset > size_ || count > size_ - offset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
    std::size_t done = 0;
    // pread may deliver fewer bytes than asked, so each pass continues at `done`. A count of 0
    // skips the loop and gives an empty buffer, not a failure.
    while (done < buffer.size()) {
        const ssize_t got = ::pread(static_cast<int>(handle_), buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt; // read error, or the file shrank under us
        }
        done += static_cast<std::size_t>(got);
    }
    return buffer;
}

} // namespace vexa
