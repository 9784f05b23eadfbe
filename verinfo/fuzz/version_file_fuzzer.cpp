// Feeds one input to every reader of version data: as a version block, as a PE file and as an
// ELF file. A crash or a read outside the input (the sanitizers watch) is the only failure.
#include "ByteSource.h"
#include "ElfSections.h"
#include "PeResources.h"
#include "TFileVerInfo.h"
#include "VersionBlock.h"

#include <cstdint>
#include <vector>

namespace {

const char* const kPaths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041103A4\\ProductName",
                              "\\StringFileInfo\\040904B0\\ProductVersion", "StringFileInfo\\\\x"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy so that any read past the end is a heap overflow.
    const std::vector<std::uint8_t> input(data, data + size);

    (void)vexa::versionBlockLength(input);
    for (const char* path : kPaths) {
        if (const auto value = vexa::findVersionValue(input, path)) {
            (void)vexa::versionValueText(*value);
        }
    }
    for (const vexa::LangId language : {vexa::LangId{0x0411}, vexa::LangId{0x0409}}) {
        vexa::TFileVerInfo info(
            [&](const std::string&) {
                return std::optional<vexa::FileVersionData>(vexa::FileVersionData{input, {}, {}});
            },
            [language] { return language; });
        info.SetFileName("input");
        (void)info.GetProductName();
        (void)info.GetLegalCopyright();
    }

    const vexa::MemoryByteSource file(input);
    if (const auto pe = vexa::PeResources::open(file)) {
        (void)pe->versionBlock();
        (void)pe->icon(vexa::kLargeIconSize);
    }
    (void)vexa::readElfSection(file, vexa::kVersionSectionName, vexa::kMaxVersionBlockSize);
    return 0;
}
