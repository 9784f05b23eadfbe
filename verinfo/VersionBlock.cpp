/*
 * Walks a version block as a tree of length-prefixed nodes and finds values by path without
 * copying them. findVersionValue parses the root, splits the path and goes down one level per
 * name, with findChild stepping through the siblings and keyEquals testing each. parseNode refuses
 * a node that reaches past its parent, so the bounds can only narrow on the way down. The spans
 * handed back are valid only as long as the caller's bytes; versionValueText makes the copy.
 */
#include "VersionBlock.h"

#include "ByteReader.h"
#include "Utf16.h"

#include <algorithm>
#include <vector>

namespace vexa {
namespace {

// wLength, wValueLength and wType.
constexpr std::size_t kNodeHeaderSize = 6;
constexpr std::uint16_t kTextType = 1;
constexpr char kPathSeparator = '\\';

// Rounds up to a multiple of 4: 90 becomes 92, and 92 stays.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// One node of the tree, as absolute offsets into the block. Offsets are aligned relative to
// the block's start, which is 32-bit aligned wherever the block is stored.
struct Node {
    std::size_t end = 0;
    std::uint16_t valueLength = 0;
    bool isText = false;
    std::size_t keyStart = 0;
    // In UTF-16 units, without the terminator.
    std::size_t keyUnits = 0;
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0; // the declared length, cut at the node's end
    // May lie past the node's end, in which case findChild sees no children.
    std::size_t childrenStart = 0;
};

std::optional<Node> parseNode(const ByteReader& reader, std::size_t start, std::size_t limit) {
    const auto length = reader.u16(start);
    const auto valueLength = reader.u16(start + 2);
    const auto type = reader.u16(start + 4);
    // The minimum length also keeps findChild moving: a child of length 0 would leave it at the
    // same position for ever.
    if (!length || !valueLength || !type || *length < kNodeHeaderSize || start + *length > limit) {
        return std::nullopt;
    }
    Node node;
    node.end = start + *length;
    node.valueLength = *valueLength;
    node.isText = *type == kTextType;
    node.keyStart = start + kNodeHeaderSize;
    std::size_t position = node.keyStart;
    for (;;) {
        if (position + 2 > node.end) {
            return std::nullopt; // the key has no terminator inside its node
        }
        if (*reader.u16(position) == 0) {
            break;
        }
        position += 2;
    }
    node.keyUnits = (position - node.keyStart) / 2;
    // A node may end right after its key, with no padding. The aligned start would then pass the
    // end, so it is cut to give an empty value.
    node.valueStart = std::min(align4(position + 2), node.end);
    // wValueLength counts UTF-16 characters for text and bytes for binary data, so a text length
    // of 6 covers 12 bytes.
    const std::size_t valueBytes = node.isText ? std::size_t{node.valueLength} * 2 : node.valueLength;
    node.valueEnd = std::min(node.valueStart + valueBytes, node.end);
    node.childrenStart = align4(node.valueStart + valueBytes);
    return node;
}

// Calls `visit` for each well-formed child of `parent`; stops at the first malformed one or
// when `visit` returns true. Returns the child `visit` accepted.
template <typename Visit>
std::optional<Node> findChild(const ByteReader& reader, const Node& parent, Visit visit) {
    std::size_t position = parent.childrenStart;
    while (position + kNodeHeaderSize <= parent.end) {
        const std::optional<Node> child = parseNode(reader, position, parent.end);
        if (!child) {
            return std::nullopt;
        }
        if (visit(*child)) {
            return child;
        }
        // A child's length leaves out the padding after it. For the last child this step may pass
        // the parent's end, which ends the loop.
        position = align4(child->end);
    }
    return std::nullopt;
}

char16_t asciiLower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

bool keyEquals(const ByteReader& reader, const Node& node, const std::u16string& name) {
    // Equal counts keep a name from matching a key it only begins, and keep the reads below inside
    // the key that parseNode has scanned.
    if (node.keyUnits != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto unit = static_cast<char16_t>(*reader.u16(node.keyStart + 2 * i));
        if (asciiLower(unit) != asciiLower(name[i])) {
            return false;
        }
    }
    return true;
}

// Gives an empty list for an empty path or a lone backslash, which stands for the root, and
// nothing when a name is empty.
std::optional<std::vector<std::u16string>> splitPath(std::string_view path) {
    if (!path.empty() && path.front() == kPathSeparator) {
        path.remove_prefix(1);
    }
    std::vector<std::u16string> names;
    if (path.empty()) {
        return names;
    }
    for (;;) {
        const std::size_t separator = path.find(kPathSeparator);
        const std::string_view name = path.substr(0, separator);
        if (name.empty()) {
            return std::nullopt;
        }
        names.push_back(utf8ToUtf16(name));
        if (separator == std::string_view::npos) {
            return names;
        }
        path.remove_prefix(separator + 1);
    }
}

} // namespace

// Checks the root alone, not its children. The root starts at 0, so its end is its length; bytes
// after it are allowed.
std::optional<std::size_t> versionBlockLength(std::span<const std::uint8_t> block) {
    const ByteReader reader(block);
    const std::optional<Node> root = parseNode(reader, 0, block.size());
    if (!root) {
        return std::nullopt;
    }
    return root->end;
}

std::optional<VersionValue> findVersionValue(std::span<const std::uint8_t> block, std::string_view path) {
    const ByteReader reader(block);
    std::optional<Node> node = parseNode(reader, 0, block.size());
    const std::optional<std::vector<std::u16string>> names = splitPath(path);
    if (!node || !names) {
        return std::nullopt;
    }
    // Each level takes the first child whose key matches. A later sibling with the same key is not
    // tried when the rest of the path fails.
    for (const std::u16string& name : *names) {
        node = findChild(reader, *node, [&](const Node& child) { return keyEquals(reader, child, name); });
        if (!node) {
            return std::nullopt;
        }
    }
    VersionValue value;
    value.isText = node->isText;
    value.value = block.subspan(node->valueStart, node->valueEnd - node->valueStart);
    value.extent = block.subspan(node->valueStart, node->end - node->valueStart);
    // For a node with no value of its own the extent would cover its children, and
    // versionValueText would read them as text.
    if (node->valueLength == 0) {
        value.value = value.extent = {};
    }
    return value;
}

std::string versionValueText(const VersionValue& value) {
    if (value.isText) {
        return utf16leToUtf8(value.extent);
    }
    // With no zero byte, find gives the end and the whole value is copied, byte for byte.
    const auto zero = std::find(value.value.begin(), value.value.end(), std::uint8_t{0});
    return std::string(value.value.begin(), zero);
}

} // namespace vexa
