#include "ElfSections.h"

#include "ByteReader.h"

namespace vexa {
namespace {

constexpr std::uint64_t kIdentSize = 16;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kDataLittle = 1;
constexpr std::uint8_t kDataBig = 2;
constexpr std::uint32_t kNoBits = 8;             // SHT_NOBITS: the section has no bytes in the file
constexpr std::uint16_t kExtendedIndex = 0xFFFF; // SHN_XINDEX
constexpr std::uint64_t kMaxSectionCount = 0xFFFFFF;
constexpr std::uint64_t kMaxNameTableSize = 16 * 1024 * 1024;

// Where the fields sit in the two classes.
struct Layout {
    std::uint64_t headerSize;
    std::uint64_t sectionTableOffset; // e_shoff
    std::uint64_t sectionEntrySizeField;
    std::uint64_t sectionCountField;
    std::uint64_t nameIndexField;
    std::uint64_t minSectionEntrySize;
    // Within one section header:
    std::uint64_t type;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t link;
    bool wide; // 64-bit offsets and sizes
};

constexpr Layout kLayout32{52, 32, 46, 48, 50, 40, 4, 16, 20, 24, false};
constexpr Layout kLayout64{64, 40, 58, 60, 62, 64, 4, 24, 32, 40, true};

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

class ElfFile {
public:
    ElfFile(const ByteSource& file, const Layout& layout, ByteOrder order)
        : file_(file), layout_(layout), order_(order) {}

    std::optional<std::vector<std::uint8_t>> find(const std::string& wanted, std::uint64_t maxSize) {
        const auto header = file_.read(0, layout_.headerSize);
        if (!header) {
            return std::nullopt;
        }
        const ByteReader reader(*header, order_);
        tableOffset_ = *word(reader, layout_.sectionTableOffset);
        entrySize_ = *reader.u16(layout_.sectionEntrySizeField);
        std::uint64_t count = *reader.u16(layout_.sectionCountField);
        std::uint64_t nameIndex = *reader.u16(layout_.nameIndexField);
        if (tableOffset_ == 0 || entrySize_ < layout_.minSectionEntrySize) {
            return std::nullopt;
        }
        // Files with very many sections keep the real count and name-table index in section 0.
        const auto first = section(0);
        if (!first) {
            return std::nullopt;
        }
        if (count == 0) {
            count = first->size;
        }
        if (nameIndex == kExtendedIndex) {
            nameIndex = first->link;
        }
        if (count > kMaxSectionCount || nameIndex >= count) {
            return std::nullopt;
        }
        const auto names = section(nameIndex);
        if (!names || names->type == kNoBits || names->size > kMaxNameTableSize) {
            return std::nullopt;
        }
        const auto nameTable = file_.read(names->offset, names->size);
        if (!nameTable) {
            return std::nullopt;
        }
        for (std::uint64_t index = 1; index < count; ++index) {
            const auto candidate = section(index);
            if (!candidate) {
                return std::nullopt;
            }
            if (nameAt(*nameTable, candidate->name, wanted.size()) != wanted) {
                continue;
            }
            if (candidate->type == kNoBits || candidate->size > maxSize) {
                return std::nullopt;
            }
            return file_.read(candidate->offset, candidate->size);
        }
        return std::nullopt;
    }

private:
    std::optional<std::uint64_t> word(const ByteReader& reader, std::uint64_t offset) const {
        if (layout_.wide) {
            return reader.u64(offset);
        }
        const auto narrow = reader.u32(offset);
        return narrow ? std::optional<std::uint64_t>(*narrow) : std::nullopt;
    }

    std::optional<Section> section(std::uint64_t index) const {
        if (index > (UINT64_MAX - tableOffset_) / entrySize_) {
            return std::nullopt;
        }
        const auto bytes = file_.read(tableOffset_ + index * entrySize_, layout_.minSectionEntrySize);
        if (!bytes) {
            return std::nullopt;
        }
        const ByteReader reader(*bytes, order_);
        return Section{.name = *reader.u32(0),
                       .type = *reader.u32(layout_.type),
                       .offset = *word(reader, layout_.offset),
                       .size = *word(reader, layout_.size),
                       .link = *reader.u32(layout_.link)};
    }

    // The name at `offset`, read no further than one byte past `limit` characters.
    static std::string nameAt(const std::vector<std::uint8_t>& table, std::uint32_t offset,
                              std::size_t limit) {
        std::string name;
        for (std::uint64_t position = offset;
             position < table.size() && table[position] != 0 && name.size() <= limit; ++position) {
            name += static_cast<char>(table[position]);
        }
        return name;
    }

    const ByteSource& file_;
    const Layout& layout_;
    ByteOrder order_;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t entrySize_ = 0;
};

} // namespace

std::optional<std::vector<std::uint8_t>> readElfSection(const ByteSource& file, const std::string& name,
                                                        std::uint64_t maxSize) {
    const auto ident = file.read(0, kIdentSize);
    if (!ident || (*ident)[0] != 0x7F || (*ident)[1] != 'E' || (*ident)[2] != 'L' || (*ident)[3] != 'F') {
        return std::nullopt;
    }
    const std::uint8_t elfClass = (*ident)[4];
    const std::uint8_t data = (*ident)[5];
    if ((elfClass != kClass32 && elfClass != kClass64) || (data != kDataLittle && data != kDataBig)) {
        return std::nullopt;
    }
    ElfFile elf(file, elfClass == kClass64 ? kLayout64 : kLayout32,
                data == kDataLittle ? ByteOrder::LittleEndian : ByteOrder::BigEndian);
    return elf.find(name, maxSize);
}

} // namespace vexa
