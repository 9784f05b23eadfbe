#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

/// A VS_VERSIONINFO block cannot be longer than its root's 16-bit length field.
inline constexpr std::size_t kMaxVersionBlockSize = 0xFFFF;

/// One value found in a version block; both spans point into the block.
struct VersionValue {
    bool isText = false;                  ///< wType 1: UTF-16 text
    std::span<const std::uint8_t> value;  ///< the value's declared length, cut at its node's end
    std::span<const std::uint8_t> extent; ///< from the value's start to its node's end
};

/// The length of the root node when `block` starts with a well-formed VS_VERSIONINFO node
/// (header, NUL-terminated key, length within the bytes); nothing otherwise.
std::optional<std::size_t> versionBlockLength(std::span<const std::uint8_t> block);

/// Finds the value at a sub-block path such as "\StringFileInfo\041103A4\ProductName":
/// names separated by backslashes, the leading one optional, "\" alone for the root's value.
/// Names match node keys without regard to ASCII case. A path with an empty name (two
/// backslashes in a row, or a trailing one) matches nothing. Every read stays inside `block`;
/// a malformed node ends the search of its parent's children.
std::optional<VersionValue> findVersionValue(std::span<const std::uint8_t> block, std::string_view path);

/// The value as a string: text values converted to UTF-8 up to their first NUL character
/// (their declared length is not used, as many writers get it wrong), binary values as their
/// bytes up to the first zero byte. A value with a declared length of 0 is empty.
std::string versionValueText(const VersionValue& value);

} // namespace vexa
