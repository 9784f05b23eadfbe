#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa {

/// An icon as the bytes of a one-picture .ico file; empty when there is none.
using IconData = std::vector<std::uint8_t>;

/// The icon sizes Windows shows for a file: SM_CXICON and SM_CXSMICON.
inline constexpr int kLargeIconSize = 32;
inline constexpr int kSmallIconSize = 16;

/// The resources of a Windows PE file (32-bit PE32 or 64-bit PE32+) as the loader finds them:
/// through the resource directory of the optional header, each RVA mapped to the file
/// through the section table. Every offset and size taken from the file is checked first.
class PeResources {
public:
    /// Reads the headers; nothing when `file` is not a PE file with a resource directory.
    static std::optional<PeResources> open(const ByteSource& file);

    /// The version block (RT_VERSION, name 1, its first language), as GetFileVersionInfo finds
    /// it; nothing when there is none or it lies outside the file.
    std::optional<std::vector<std::uint8_t>> versionBlock() const;

    /// The picture closest to `sizePixels` of the file's first icon group, as an .ico file;
    /// empty when the file has no icon.
    IconData icon(int sizePixels) const;

private:
    struct Section {
        std::uint32_t virtualAddress = 0;
        std::uint32_t virtualSize = 0;
        std::uint32_t rawSize = 0;
        std::uint32_t rawOffset = 0;
    };
    struct Entry {
        bool named = false;
        std::uint32_t id = 0;
        std::uint32_t offset = 0; // from the start of the resource directory
        bool isDirectory = false;
    };

    PeResources(const ByteSource& file, std::vector<Section> sections, std::uint32_t resourceRva)
        : file_(&file), sections_(std::move(sections)), resourceRva_(resourceRva) {}

    std::optional<std::uint64_t> fileOffset(std::uint32_t rva, std::uint64_t size) const;
    std::optional<std::vector<std::uint8_t>> readRva(std::uint32_t rva, std::uint64_t size) const;
    std::vector<Entry> directory(std::uint32_t offset) const;
    std::optional<std::vector<std::uint8_t>> data(const Entry& entry, std::uint64_t maxSize) const;
    std::optional<Entry> firstLanguage(const Entry& name) const;
    std::optional<std::vector<std::uint8_t>> resource(std::uint32_t type, std::optional<std::uint32_t> name,
                                                      std::uint64_t maxSize) const;

    const ByteSource* file_;
    std::vector<Section> sections_;
    std::uint32_t resourceRva_ = 0;
};

} // namespace vexa
