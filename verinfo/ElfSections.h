#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// The section of our own executables that holds their version block.
inline constexpr const char* kVersionSectionName = ".vexa_verinfo";

/// The contents of the section named `name` of an ELF file (32- or 64-bit, either byte order),
/// found through the section header table and its name table. Nothing when the file is not
/// ELF, has no such section, the section holds no file bytes, or it is longer than `maxSize`.
std::optional<std::vector<std::uint8_t>> readElfSection(const ByteSource& file, const std::string& name,
                                                        std::uint64_t maxSize);

} // namespace vexa
