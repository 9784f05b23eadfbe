/*
 * Builds a version block in memory and parses dotted version numbers. makeVersionBlock sets up a
 * tree of VersionNode objects, with the fixed file information as the root's value and the string
 * tables and translations below it. encodeVersionNode then writes the tree through the recursive
 * appendNode, which puts each node's length in after its children are written. The layout is the
 * one findVersionValue reads, with nodes and values at multiples of 4 from the block's start.
 */
#include "VersionBlockWriter.h"

#include "ByteWriter.h"
#include "Utf16.h"

#include <charconv>
#include <stdexcept>

namespace vexa {
namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000;
// Thirteen 32-bit fields, as makeVersionBlock writes them.
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::size_t kMaxNodeLength = 0xFFFF;

// Aligns to the start of the buffer, not of a node, so the block has to begin at offset 0.
void padTo4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

std::uint32_t high(const std::array<std::uint16_t, 4>& version) {
    return (std::uint32_t{version[0]} << 16) | version[1];
}

std::uint32_t low(const std::array<std::uint16_t, 4>& version) {
    return (std::uint32_t{version[2]} << 16) | version[3];
}

// Appends `node` at the end of `out`, which must be 32-bit aligned.
void appendNode(std::vector<std::uint8_t>& out, const VersionNode& node) {
    const std::size_t start = out.size();
    putU16(out, 0); // wLength, filled in below
    // Written as the node gives it, not worked out from the value, so it must already be in the
    // right unit: characters for text, bytes for binary data.
    putU16(out, node.valueLength);
    putU16(out, node.isText ? 1 : 0);
    for (const char16_t unit : utf8ToUtf16(node.key)) {
        putU16(out, static_cast<std::uint16_t>(unit));
    }
    putU16(out, 0);
    padTo4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        // Padding before a child counts in the parent's length but not in the previous sibling's.
        // Key A with text hi takes 6 header bytes, 4 for the key and its NUL, 2 of padding and 6
        // of value: its length is 18, and the next sibling starts at 20.
        padTo4(out);
        appendNode(out, child);
    }
    const std::size_t length = out.size() - start;
    // The length is known only once the children are written. Refusing a longer node keeps the two
    // bytes below from holding a truncated number.
    if (length > kMaxNodeLength) {
        throw std::length_error("version node \"" + node.key + "\" is longer than 65535 bytes");
    }
    out[start] = static_cast<std::uint8_t>(length & 0xFF);
    out[start + 1] = static_cast<std::uint8_t>(length >> 8);
}

} // namespace

VersionNode versionString(const std::string& key, const std::string& text) {
    VersionNode node{.key = key, .isText = true, .value = {}, .valueLength = 0, .children = {}};
    std::u16string units = utf8ToUtf16(text);
    units.push_back(u'\0');
    // Keeps the cast to 16 bits exact. appendNode sets a tighter limit, as each unit takes two of
    // the node's 65535 bytes.
    if (units.size() > kMaxNodeLength) {
        throw std::length_error("version string \"" + key + "\" is too long");
    }
    for (const char16_t unit : units) {
        putU16(node.value, static_cast<std::uint16_t>(unit));
    }
    // Counts characters with the closing NUL, so hi gives 3 although its value takes 6 bytes.
    node.valueLength = static_cast<std::uint16_t>(units.size());
    return node;
}

std::vector<std::uint8_t> encodeVersionNode(const VersionNode& node) {
    std::vector<std::uint8_t> out;
    appendNode(out, node);
    return out;
}

std::vector<std::uint8_t> makeVersionBlock(const VersionInfoContents& contents) {
    VersionNode root{
        .key = "VS_VERSION_INFO", .isText = false, .value = {}, .valueLength = 0, .children = {}};
    putU32(root.value, kFixedFileInfoSignature);
    putU32(root.value, kFixedFileInfoVersion);
    putU32(root.value, high(contents.fileVersion));
    putU32(root.value, low(contents.fileVersion));
    putU32(root.value, high(contents.productVersion));
    putU32(root.value, low(contents.productVersion));
    putU32(root.value, contents.fileFlagsMask);
    putU32(root.value, contents.fileFlags);
    putU32(root.value, contents.fileOS);
    putU32(root.value, contents.fileType);
    putU32(root.value, contents.fileSubtype);
    putU32(root.value, 0); // file date, high
    putU32(root.value, 0); // file date, low
    root.valueLength = static_cast<std::uint16_t>(kFixedFileInfoSize);

    if (!contents.stringTables.empty()) {
        VersionNode stringFileInfo{
            .key = "StringFileInfo", .isText = true, .value = {}, .valueLength = 0, .children = {}};
        // For GetVersionString to find a table, its key must be a translation's language and code
        // page as 8 hexadecimal digits: 0x0411 and 932 go with 041103A4. The caller keeps the two
        // in step.
        for (const VersionInfoContents::StringTable& table : contents.stringTables) {
            VersionNode tableNode{
                .key = table.key, .isText = true, .value = {}, .valueLength = 0, .children = {}};
            for (const auto& [key, text] : table.strings) {
                tableNode.children.push_back(versionString(key, text));
            }
            stringFileInfo.children.push_back(std::move(tableNode));
        }
        root.children.push_back(std::move(stringFileInfo));
    }
    if (!contents.translations.empty()) {
        VersionNode translation{
            .key = "Translation", .isText = false, .value = {}, .valueLength = 0, .children = {}};
        for (const auto& [language, codePage] : contents.translations) {
            // Language first, then code page, 4 bytes a pair, as GetTranslation reads them.
            putU16(translation.value, language);
            putU16(translation.value, codePage);
        }
        // In bytes, as the value is binary. From 16384 pairs on the number would not fit, but
        // appendNode refuses a node that long.
        translation.valueLength = static_cast<std::uint16_t>(translation.value.size());
        root.children.push_back(VersionNode{
            .key = "VarFileInfo", .isText = true, .value = {}, .valueLength = 0, .children = {translation}});
    }
    return encodeVersionNode(root);
}

// Reads one to four decimal numbers separated by dots. Numbers left out stay 0, so 1.2 gives 1, 2,
// 0 and 0.
std::optional<std::array<std::uint16_t, 4>> parseVersionNumbers(const std::string& text) {
    std::array<std::uint16_t, 4> numbers{};
    std::size_t index = 0;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    // The test of index sends an empty text through the loop once, so that from_chars fails on it
    // and the result is nothing.
    while (position != end || index == 0) {
        if (index == numbers.size()) {
            return std::nullopt;
        }
        // from_chars accepts no leading space or plus sign, and reports a number above 65535 as
        // out of range.
        const auto [next, error] = std::from_chars(position, end, numbers[index]);
        if (error != std::errc{} || next == position) {
            return std::nullopt;
        }
        ++index;
        position = next;
        if (position != end) {
            // A dot must have something after it. Without the second test, 1. would leave the loop
            // at the end of the text and be accepted.
            if (*position != '.' || position + 1 == end) {
                return std::nullopt;
            }
            ++position;
        }
    }
    return numbers;
}

} // namespace vexa
