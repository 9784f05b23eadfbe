#include "PeResources.h"

#include "ByteReader.h"
#include "ByteWriter.h"
#include "VersionBlock.h"

#include <algorithm>
#include <cstdlib>

namespace vexa {
namespace {

constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kNewHeaderOffsetField = 0x3C;
constexpr std::uint16_t kDosSignature = 0x5A4D;    // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint64_t kFileHeaderSize = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint64_t kPe32DirectoriesOffset = 96;
constexpr std::uint64_t kPe32PlusDirectoriesOffset = 112;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint64_t kDataDirectorySize = 8;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kResourceDirectoryHeaderSize = 16;
constexpr std::uint64_t kResourceEntrySize = 8;
constexpr std::uint64_t kResourceDataEntrySize = 16;
constexpr std::uint32_t kHighBit = 0x80000000;

constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionResourceName = 1;

// An icon group lists its pictures in 14-byte entries; an .ico file in 16-byte ones.
constexpr std::uint64_t kIconDirectoryHeaderSize = 6;
constexpr std::uint64_t kGroupIconEntrySize = 14;
constexpr std::uint64_t kIconFileEntrySize = 16;
constexpr std::uint64_t kMaxIconGroupSize = 6 + 0xFFFF * kGroupIconEntrySize;
constexpr std::uint64_t kMaxIconPictureSize = 16 * 1024 * 1024;

} // namespace

std::optional<PeResources> PeResources::open(const ByteSource& file) {
    const auto dos = file.read(0, kDosHeaderSize);
    if (!dos) {
        return std::nullopt;
    }
    const ByteReader dosReader(*dos);
    if (dosReader.u16(0) != kDosSignature) {
        return std::nullopt;
    }
    const std::uint64_t peOffset = *dosReader.u32(kNewHeaderOffsetField);
    const auto fileHeader = file.read(peOffset, 4 + kFileHeaderSize);
    if (!fileHeader) {
        return std::nullopt;
    }
    const ByteReader header(*fileHeader);
    if (header.u32(0) != kPeSignature) {
        return std::nullopt;
    }
    const std::uint16_t sectionCount = *header.u16(4 + 2);
    const std::uint16_t optionalHeaderSize = *header.u16(4 + 16);
    const std::uint64_t optionalOffset = peOffset + 4 + kFileHeaderSize;
    const auto optional = file.read(optionalOffset, optionalHeaderSize);
    if (!optional) {
        return std::nullopt;
    }
    const ByteReader optionalReader(*optional);
    const auto magic = optionalReader.u16(0);
    std::uint64_t directories = 0;
    if (magic == kPe32Magic) {
        directories = kPe32DirectoriesOffset;
    } else if (magic == kPe32PlusMagic) {
        directories = kPe32PlusDirectoriesOffset;
    } else {
        return std::nullopt;
    }
    const auto directoryCount = optionalReader.u32(directories - 4);
    const auto resourceRva = optionalReader.u32(directories + kResourceDirectoryIndex * kDataDirectorySize);
    if (!directoryCount || *directoryCount <= kResourceDirectoryIndex || !resourceRva || *resourceRva == 0) {
        return std::nullopt;
    }
    const auto table = file.read(optionalOffset + optionalHeaderSize, sectionCount * kSectionHeaderSize);
    if (!table) {
        return std::nullopt;
    }
    const ByteReader tableReader(*table);
    std::vector<Section> sections;
    for (std::uint64_t index = 0; index < sectionCount; ++index) {
        const std::uint64_t base = index * kSectionHeaderSize;
        sections.push_back(Section{.virtualAddress = *tableReader.u32(base + 12),
                                   .virtualSize = *tableReader.u32(base + 8),
                                   .rawSize = *tableReader.u32(base + 16),
                                   .rawOffset = *tableReader.u32(base + 20)});
    }
    return PeResources(file, std::move(sections), *resourceRva);
}

std::optional<std::uint64_t> PeResources::fileOffset(std::uint32_t rva, std::uint64_t size) const {
    for (const Section& section : sections_) {
        const std::uint64_t mapped = std::max(section.virtualSize, section.rawSize);
        if (rva < section.virtualAddress || rva - section.virtualAddress >= mapped) {
            continue;
        }
        // Only the part of the section that the file holds can be read.
        const std::uint64_t inside = rva - section.virtualAddress;
        if (inside > section.rawSize || size > section.rawSize - inside) {
            return std::nullopt;
        }
        return std::uint64_t{section.rawOffset} + inside;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PeResources::readRva(std::uint32_t rva, std::uint64_t size) const {
    const auto offset = fileOffset(rva, size);
    if (!offset) {
        return std::nullopt;
    }
    return file_->read(*offset, size);
}

std::vector<PeResources::Entry> PeResources::directory(std::uint32_t offset) const {
    const std::uint64_t rva = std::uint64_t{resourceRva_} + offset;
    if (rva > UINT32_MAX) {
        return {};
    }
    const auto header = readRva(static_cast<std::uint32_t>(rva), kResourceDirectoryHeaderSize);
    if (!header) {
        return {};
    }
    const ByteReader headerReader(*header);
    const std::uint64_t count = std::uint64_t{*headerReader.u16(12)} + *headerReader.u16(14);
    const std::uint64_t entriesRva = rva + kResourceDirectoryHeaderSize;
    if (entriesRva > UINT32_MAX) {
        return {};
    }
    const auto entries = readRva(static_cast<std::uint32_t>(entriesRva), count * kResourceEntrySize);
    if (!entries) {
        return {};
    }
    const ByteReader reader(*entries);
    std::vector<Entry> result;
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint32_t name = *reader.u32(index * kResourceEntrySize);
        const std::uint32_t target = *reader.u32(index * kResourceEntrySize + 4);
        result.push_back(Entry{.named = (name & kHighBit) != 0,
                               .id = name & ~kHighBit,
                               .offset = target & ~kHighBit,
                               .isDirectory = (target & kHighBit) != 0});
    }
    return result;
}

std::optional<std::vector<std::uint8_t>> PeResources::data(const Entry& entry, std::uint64_t maxSize) const {
    if (entry.isDirectory) {
        return std::nullopt;
    }
    const std::uint64_t rva = std::uint64_t{resourceRva_} + entry.offset;
    if (rva > UINT32_MAX) {
        return std::nullopt;
    }
    const auto record = readRva(static_cast<std::uint32_t>(rva), kResourceDataEntrySize);
    if (!record) {
        return std::nullopt;
    }
    const ByteReader reader(*record);
    const std::uint32_t dataRva = *reader.u32(0);
    const std::uint32_t size = *reader.u32(4);
    if (size > maxSize) {
        return std::nullopt;
    }
    return readRva(dataRva, size);
}

std::optional<PeResources::Entry> PeResources::firstLanguage(const Entry& name) const {
    if (!name.isDirectory) {
        return std::nullopt;
    }
    const std::vector<Entry> languages = directory(name.offset);
    if (languages.empty()) {
        return std::nullopt;
    }
    return languages.front();
}

std::optional<std::vector<std::uint8_t>>
PeResources::resource(std::uint32_t type, std::optional<std::uint32_t> name, std::uint64_t maxSize) const {
    for (const Entry& typeEntry : directory(0)) {
        if (typeEntry.named || typeEntry.id != type || !typeEntry.isDirectory) {
            continue;
        }
        for (const Entry& nameEntry : directory(typeEntry.offset)) {
            if (name && (nameEntry.named || nameEntry.id != *name)) {
                continue;
            }
            const auto language = firstLanguage(nameEntry);
            return language ? data(*language, maxSize) : std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PeResources::versionBlock() const {
    auto block = resource(kRtVersion, kVersionResourceName, kMaxVersionBlockSize);
    if (!block) {
        return std::nullopt;
    }
    // The resource may carry padding after the root node; the block is the root node.
    const auto length = versionBlockLength(*block);
    if (!length) {
        return std::nullopt;
    }
    block->resize(*length);
    return block;
}

IconData PeResources::icon(int sizePixels) const {
    // The first icon group in directory order is the one a file manager shows.
    const auto group = resource(kRtGroupIcon, std::nullopt, kMaxIconGroupSize);
    if (!group) {
        return {};
    }
    const ByteReader reader(*group);
    const auto count = reader.u16(4);
    if (!count || *count == 0 || !reader.contains(kIconDirectoryHeaderSize, *count * kGroupIconEntrySize)) {
        return {};
    }
    // The closest width wins; between equals, the deepest colour, then the first.
    std::uint64_t best = 0;
    int bestDistance = INT32_MAX;
    int bestDepth = -1;
    for (std::uint64_t index = 0; index < *count; ++index) {
        const std::uint64_t entry = kIconDirectoryHeaderSize + index * kGroupIconEntrySize;
        const int width = *reader.u8(entry) == 0 ? 256 : *reader.u8(entry);
        const int depth = *reader.u16(entry + 6);
        const int distance = std::abs(width - sizePixels);
        if (distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            best = entry;
            bestDistance = distance;
            bestDepth = depth;
        }
    }
    const std::uint16_t pictureId = *reader.u16(best + 12);
    const auto picture = resource(kRtIcon, pictureId, kMaxIconPictureSize);
    if (!picture || picture->empty()) {
        return {};
    }
    IconData file;
    putU16(file, 0);
    putU16(file, 1); // icon
    putU16(file, 1); // one picture
    file.insert(file.end(), group->begin() + static_cast<std::ptrdiff_t>(best),
                group->begin() + static_cast<std::ptrdiff_t>(best + 8));
    putU32(file, static_cast<std::uint32_t>(picture->size()));
    putU32(file, static_cast<std::uint32_t>(kIconDirectoryHeaderSize + kIconFileEntrySize));
    file.insert(file.end(), picture->begin(), picture->end());
    return file;
}

} // namespace vexa
