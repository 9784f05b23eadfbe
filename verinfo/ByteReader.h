#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vexa {

enum class ByteOrder { LittleEndian, BigEndian };

/// Bounds-checked reads of unsigned numbers from a span of bytes. Every read checks
/// `offset + size <= length` in 64-bit arithmetic and answers nothing when it does not hold.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes, ByteOrder order = ByteOrder::LittleEndian)
        : bytes_(bytes), order_(order) {}

    std::size_t size() const { return bytes_.size(); }

    /// True when `size` bytes starting at `offset` lie inside the span.
    bool contains(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }

    std::optional<std::uint8_t> u8(std::uint64_t offset) const { return number<std::uint8_t>(offset); }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const { return number<std::uint16_t>(offset); }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const { return number<std::uint32_t>(offset); }
    std::optional<std::uint64_t> u64(std::uint64_t offset) const { return number<std::uint64_t>(offset); }

    /// The `size` bytes at `offset`, or nothing when they run past the end.
    std::optional<std::span<const std::uint8_t>> bytes(std::uint64_t offset, std::uint64_t size) const {
        if (!contains(offset, size)) {
            return std::nullopt;
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }

private:
    template <typename Number>
    std::optional<Number> number(std::uint64_t offset) const {
        if (!contains(offset, sizeof(Number))) {
            return std::nullopt;
        }
        Number value = 0;
        for (std::size_t i = 0; i < sizeof(Number); ++i) {
            const std::size_t index = order_ == ByteOrder::LittleEndian ? sizeof(Number) - 1 - i : i;
            value = static_cast<Number>((value << 8) | bytes_[static_cast<std::size_t>(offset) + index]);
        }
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    ByteOrder order_;
};

} // namespace vexa
