#include "ByteSource.h"

namespace vexa {

std::optional<std::vector<std::uint8_t>> MemoryByteSource::read(std::uint64_t offset,
                                                                std::uint64_t count) const {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
        return std::nullopt;
    }
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(count));
}

} // namespace vexa
