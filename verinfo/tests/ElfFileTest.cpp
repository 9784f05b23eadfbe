// Version blocks in ELF sections: our own executables (the build embeds the block) and ELF
// files of every class and byte order made by objcopy.
#include "ByteSource.h"
#include "ElfSections.h"
#include "TFileVerInfo.h"
#include "ToolRun.h"
#include "VersionBlockWriter.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vexa {
namespace {

using testing::TemporaryDirectory;

TEST(OwnExecutable, ReadsTheBlockTheBuildEmbedded) {
    // The same checks run on the link and on the path it resolves to, so either way of naming the
    // running program has to find the block.
    for (const std::string& path :
         {std::string(kOwnExecutablePath), std::filesystem::read_symlink(kOwnExecutablePath).string()}) {
        // The user's language 0x0409 is not the one in the translation expected below, 041103A4,
        // so the choice has to fall back on what the block offers.
        TFileVerInfo info(readFileVersionData, [] { return LangId{0x0409}; });
        info.SetFileName(path);
        ASSERT_TRUE(info.HasVersionInfo()) << path;
        EXPECT_EQ(info.GetTranslation(), "041103A4");
        EXPECT_EQ(info.GetProductName(), VEXA_TEST_PRODUCT_NAME);
        EXPECT_EQ(info.GetProductVersion(), VEXA_TEST_PRODUCT_VERSION);
        EXPECT_EQ(info.GetVersionString("FileVersion"), VEXA_TEST_PRODUCT_VERSION);
        EXPECT_EQ(info.GetVersionString("FileDescription"), VEXA_TEST_FILE_DESCRIPTION);
        EXPECT_EQ(info.GetVersionString("InternalName"), VEXA_TEST_TARGET_NAME);
        EXPECT_EQ(info.GetVersionString("OriginalFilename"), VEXA_TEST_TARGET_NAME);
        EXPECT_NE(info.GetLegalCopyright().find("©"), std::string::npos) << info.GetLegalCopyright();
        EXPECT_TRUE(info.LargeIcon().empty());
    }
}

TEST(OwnExecutable, ServerProgramCarriesItsServerSoftwareString) {
    // The literals join at compile time into product name, slash, version, the form
    // serverSoftwareOf returns.
    EXPECT_EQ(serverSoftwareOf(VEXA_TEST_SERVER_PROGRAM),
              VEXA_TEST_PRODUCT_NAME "/" VEXA_TEST_PRODUCT_VERSION);
}

// Target names for objcopy's -O. Together they cover 32-bit and 64-bit files in both byte orders.
const char* const kElfFormats[] = {"elf64-x86-64", "elf32-i386", "elf64-big", "elf32-big", "elf64-little"};

std::vector<std::uint8_t> sampleBlock() {
    VersionInfoContents contents;
    contents.stringTables.push_back({"041103A4", {{"ProductName", "Vexa"}, {"ProductVersion", "2.0"}}});
    // Code page 932 is 0x03A4, so this pair leads to the string table "041103A4" above. If the two
    // did not agree, the translation would name a table that is not there.
    contents.translations = {{0x0411, 932}};
    return makeVersionBlock(contents);
}

// GoogleTest builds a new fixture for each test and format, so the tests do not share a directory.
class ElfFormat : public ::testing::TestWithParam<const char*> {
protected:
    // An ELF object of the format holding `block` in a section called `section`.
    std::string make(const std::vector<std::uint8_t>& block, const std::string& section) {
        // With "-I binary" objcopy takes the file as raw bytes and puts them in .data, which the
        // rename then turns into `section`. Another call in the same test reuses both file names,
        // so an object has to be read before the next one is made.
        testing::writeFile(directory_ / "block.bin", std::string(block.begin(), block.end()));
        const std::string object = (directory_ / "block.o").string();
        testing::runTool(VEXA_TEST_OBJCOPY,
                         {"-I", "binary", "-O", GetParam(), "--rename-section", ".data=" + section,
                          (directory_ / "block.bin").string(), object});
        return object;
    }

    TemporaryDirectory directory_;
};

TEST_P(ElfFormat, FindsTheSectionByName) {
    // No language is given here. The sample block has a single translation, so the result does not
    // hang on the user's language.
    TFileVerInfo info;
    info.SetFileName(make(sampleBlock(), kVersionSectionName));
    EXPECT_TRUE(info.HasVersionInfo());
    EXPECT_EQ(info.GetProductName(), "Vexa");
    EXPECT_EQ(info.GetProductVersion(), "2.0");
}

TEST_P(ElfFormat, OtherSectionNamesAreNotTheBlock) {
    // The first two names share a long beginning and differ only in their tails, which catches a
    // comparison that stops early. The last is the name objcopy gives the section without a
    // rename.
    for (const char* name : {".vexa_verinfo2", ".vexa_verinf", ".data"}) {
        TFileVerInfo info;
        info.SetFileName(make(sampleBlock(), name));
        EXPECT_FALSE(info.HasVersionInfo()) << name;
        EXPECT_EQ(info.GetProductName(), "") << name;
    }
}

TEST_P(ElfFormat, FileCutShortAtEveryOffsetGivesTheWholeSectionOrNothing) {
    const std::vector<std::uint8_t> block = sampleBlock();
    const std::vector<std::uint8_t> whole = testing::readFile(make(block, kVersionSectionName));
    std::size_t complete = 0;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        // A vector of exactly `size` bytes makes the cut the real end of the buffer, not a point
        // inside a larger one.
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const auto found = readElfSection(MemoryByteSource(cut), kVersionSectionName, 0x10000);
        // Finding nothing is an accepted result for a cut file. A section returned in part or with
        // other bytes is not.
        if (found) {
            EXPECT_EQ(*found, block) << "cut at " << size;
            ++complete;
        }
    }
    // The last pass uses the uncut file, so at least one read must succeed. Without this check a
    // reader that finds nothing at all would pass.
    EXPECT_GE(complete, 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ElfFormat, ::testing::ValuesIn(kElfFormats),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "elf64-x86-64" becomes "elf64_x86_64".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(ElfFile, SectionWithBrokenBlockIsNoVersionInfo) {
    TemporaryDirectory directory;
    std::vector<std::uint8_t> block = sampleBlock();
    // Byte 0 is the low byte of the root's little-endian 16-bit length. The sample block is 308
    // bytes long (0x0134), so the change makes it 0x01FF, or 511.
    block[0] = 0xFF; // the root claims more bytes than the section holds
    testing::writeFile(directory / "block.bin", std::string(block.begin(), block.end()));
    const std::string object = (directory / "block.o").string();
    testing::runTool(VEXA_TEST_OBJCOPY, {"-I", "binary", "-O", "elf64-x86-64", "--rename-section",
                                         std::string(".data=") + kVersionSectionName,
                                         (directory / "block.bin").string(), object});
    TFileVerInfo info;
    info.SetFileName(object);
    // Finding a section of the right name is not enough: a root longer than its data must count as
    // no version information, not as a block without strings.
    EXPECT_FALSE(info.HasVersionInfo());
    EXPECT_EQ(info.GetTranslation(), "");
}

TEST(ElfFile, FifoIsRefusedWithoutWaitingForAWriter) {
    TemporaryDirectory directory;
    const std::string fifo = (directory / "pipe").string();
    // Without the pipe the path would merely be missing and the test would pass for the wrong
    // reason. No process opens it for writing, so an open that waits would hang the test rather
    // than fail it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TFileVerInfo info;
    info.SetFileName(fifo);
    EXPECT_FALSE(info.HasVersionInfo());
}

} // namespace
} // namespace vexa
