#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa {

/// Random access to the bytes of one file, so that a reader takes only the parts it needs
/// from a large executable instead of loading it whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;
    /// The `count` bytes at `offset`; nothing when any of them lies past the end or cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset,
                                                          std::uint64_t count) const = 0;
};

/// Bytes held in memory (tests, and blocks already read).
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t count) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

/// A regular file opened for reading; closed with the object.
class FileByteSource final : public ByteSource {
public:
    /// The file's descriptor (POSIX) or HANDLE (Windows), whichever the platform's file gives.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1; // also INVALID_HANDLE_VALUE

    /// Opens `path`; nothing when it cannot be opened or is not a regular file (a FIFO or a
    /// device would block or never end).
    static std::optional<FileByteSource> open(const std::string& path);

    FileByteSource(FileByteSource&& other) noexcept;
    FileByteSource& operator=(FileByteSource&&) = delete;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;
    ~FileByteSource() override;

    std::uint64_t size() const override { return size_; }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t count) const override;

private:
    FileByteSource(Handle handle, std::uint64_t size) : handle_(handle), size_(size) {}

    Handle handle_ = kNoHandle;
    std::uint64_t size_ = 0;
};

} // namespace vexa
