#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

/// One node of a VS_VERSIONINFO tree as it is written.
struct VersionNode {
    std::string key;                 ///< UTF-8; stored as UTF-16 with a terminating NUL
    bool isText = true;              ///< wType: 1 for text, 0 for binary
    std::vector<std::uint8_t> value; ///< the value's bytes exactly as stored
    std::uint16_t valueLength = 0;   ///< wValueLength: UTF-16 units for text, bytes for binary
    std::vector<VersionNode> children;
};

/// A String node: `text` (UTF-8, may hold NUL characters) stored as UTF-16 with a
/// terminating NUL, its length in units counting that NUL, as resource compilers write it.
VersionNode versionString(const std::string& key, const std::string& text);

/// Writes `node` and its children in the VS_VERSIONINFO layout: each node 32-bit aligned, its
/// value aligned after the key, its length not counting the padding after it. Throws
/// std::length_error when a node outgrows its 16-bit length.
std::vector<std::uint8_t> encodeVersionNode(const VersionNode& node);

/// What a program's version resource says about it.
struct VersionInfoContents {
    /// Four numbers each, most significant first: 1.0.0.0 is {1, 0, 0, 0}.
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::uint32_t fileFlagsMask = 0x3F;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;   ///< VOS_UNKNOWN
    std::uint32_t fileType = 1; ///< VFT_APP
    std::uint32_t fileSubtype = 0;

    struct StringTable {
        std::string key; ///< language and code page in 8 hexadecimal digits, e.g. "041103A4"
        std::vector<std::pair<std::string, std::string>> strings;
    };
    std::vector<StringTable> stringTables;
    /// Language ID and code page pairs of "\VarFileInfo\Translation"; none leaves VarFileInfo out.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
};

/// The whole VS_VERSIONINFO block: root "VS_VERSION_INFO" with its VS_FIXEDFILEINFO, then
/// StringFileInfo and VarFileInfo.
std::vector<std::uint8_t> makeVersionBlock(const VersionInfoContents& contents);

/// Four version numbers from text such as "1.2.3" (missing ones are 0); nothing when a part is
/// not a number up to 65535 or there are more than four.
std::optional<std::array<std::uint16_t, 4>> parseVersionNumbers(const std::string& text);

} // namespace vexa
