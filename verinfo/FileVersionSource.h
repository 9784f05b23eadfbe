#pragma once

#include "PeResources.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// What a file says about its version: its VS_VERSIONINFO block and its icons.
struct FileVersionData {
    std::vector<std::uint8_t> block; ///< exactly the root node; never empty
    IconData largeIcon;
    IconData smallIcon;
};

/// Where TFileVerInfo takes a file's version data from; tests put a fake in its place.
using FileVersionSource = std::function<std::optional<FileVersionData>(const std::string& path)>;

/// Reads the file at `path`: a Windows PE file's version resource and icons, or the version
/// section of an ELF executable (which has no icons). Nothing when the file cannot be read
/// or holds no well-formed block.
std::optional<FileVersionData> readFileVersionData(const std::string& path);

} // namespace vexa
