/*
 * Reads byte ranges from a disk file through a Win32 handle. Opening records the size once, and
 * each later read is checked against that size and carries its own offset, so reads do not depend
 * on a shared file position. Failures give nullopt.
 */
#include "ByteSource.h"
#include "Win32Handles.h"
#include "WindowsText.h"

#include <algorithm>
#include <windows.h>

namespace vexa {
namespace {

HANDLE asHandle(FileByteSource::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

std::optional<FileByteSource> FileByteSource::open(const std::string& path) {
    // Others may read, rename or delete the file meanwhile, but leaving out FILE_SHARE_WRITE makes
    // the open fail while someone holds it for writing.
    UniqueHandle file(CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // Only disk files: a pipe or a device would block or never end.
    LARGE_INTEGER size{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    // Ownership passes from the UniqueHandle to the new object; the early returns above leave
    // closing to the UniqueHandle.
    return FileByteSource(reinterpret_cast<Handle>(file.release()),
                          static_cast<std::uint64_t>(size.QuadPart));
}

// The source gives up its handle, so that only one destructor closes it.
FileByteSource::FileByteSource(FileByteSource&& other) noexcept : handle_(other.handle_), size_(other.size_) {
    other.handle_ = kNoHandle;
}

FileByteSource::~FileByteSource() {
    if (handle_ != kNoHandle) {
        CloseHandle(asHandle(handle_));
    }
}

std::optional<std::vector<std::uint8_t>> FileByteSource::read(std::uint64_t offset,
                                                              std::uint64_t count) const {
    // Subtracting avoids overflow in offset + count, and testing the offset first keeps the
    // subtraction from wrapping. With size 100 and offset 90, a count of 10 passes and 11 fails.
    if (offset > size_ || count > size_ - offset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < buffer.size()) {
        constexpr std::size_t kLargestRead = 1u << 30;
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in 32 bits, so larger requests go in pieces of at most 1 GiB.
        const DWORD wanted = static_cast<DWORD>(std::min(buffer.size() - done, kLargestRead));
        DWORD got = 0;
        if (!ReadFile(asHandle(handle_), buffer.data() + done, wanted, &got, &position) || got == 0) {
            return std::nullopt; // read error, or the file shrank under us
        }
        done += got;
    }
    return buffer;
}

} // namespace vexa
