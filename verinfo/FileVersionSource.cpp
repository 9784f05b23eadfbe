#include "FileVersionSource.h"

#include "ByteSource.h"
#include "ElfSections.h"
#include "VersionBlock.h"

namespace vexa {
namespace {

// A block and the alignment padding a linker may add after it.
constexpr std::uint64_t kMaxVersionSectionSize = 64 * 1024;

} // namespace

std::optional<FileVersionData> readFileVersionData(const std::string& path) {
    const std::optional<FileByteSource> file = FileByteSource::open(path);
    if (!file) {
        return std::nullopt;
    }
    if (const std::optional<PeResources> pe = PeResources::open(*file)) {
        auto block = pe->versionBlock();
        if (!block) {
            return std::nullopt;
        }
        return FileVersionData{.block = std::move(*block),
                               .largeIcon = pe->icon(kLargeIconSize),
                               .smallIcon = pe->icon(kSmallIconSize)};
    }
    auto section = readElfSection(*file, kVersionSectionName, kMaxVersionSectionSize);
    if (!section) {
        return std::nullopt;
    }
    // The section may end in alignment padding; the block is its root node.
    const auto length = versionBlockLength(*section);
    if (!length) {
        return std::nullopt;
    }
    section->resize(*length);
    return FileVersionData{.block = std::move(*section), .largeIcon = {}, .smallIcon = {}};
}

} // namespace vexa
