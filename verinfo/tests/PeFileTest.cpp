// Version blocks and icons of real PE files, built at test time by binutils' windres and ld,
// 32-bit (PE32) and 64-bit (PE32+).
#include "ByteSource.h"
#include "PeResources.h"
#include "TFileVerInfo.h"
#include "ToolRun.h"
#include "VersionBlockWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexa {
namespace {

using testing::TemporaryDirectory;

// The tools that build one kind of PE file; `name` also becomes the suffix of the test's name.
struct Toolchain {
    const char* name;
    const char* windres;
    const char* ld;
};

const Toolchain kToolchains[] = {
    {"pe32plus", VEXA_TEST_WINDRES_64, VEXA_TEST_LD_64},
    {"pe32", VEXA_TEST_WINDRES_32, VEXA_TEST_LD_32},
};

void PrintTo(const Toolchain& row, std::ostream* out) { *out << row.name; }

// The same version block in resource-script form and as our writer's contents.
const char* const kVersionScript = R"(1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 5,6,7,8
FILEFLAGSMASK 0x3f
FILEFLAGS 0
FILEOS 0
FILETYPE 1
FILESUBTYPE 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041103A4"
    BEGIN
      VALUE "ProductName", "ヴェクサ"
      VALUE "ProductVersion", "5.6.7"
      VALUE "LegalCopyright", "© 2026 Vexa"
      VALUE "Comments", ""
    END
    BLOCK "040904b0"
    BEGIN
      VALUE "ProductName", "Vexa"
      VALUE "ProductVersion", "5.6.7-en"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0411, 932, 0x0409, 1200
  END
END
)";

// Has to follow kVersionScript entry by entry and in the same order, because the two blocks are
// compared as bytes; even the lower-case "b" in 040904b0 counts. The flags, OS, type and subtype
// are left at their defaults, which equal the script's values.
VersionInfoContents scriptContents() {
    VersionInfoContents contents;
    contents.fileVersion = {1, 2, 3, 4};
    contents.productVersion = {5, 6, 7, 8};
    contents.stringTables.push_back({"041103A4",
                                     {{"ProductName", "ヴェクサ"},
                                      {"ProductVersion", "5.6.7"},
                                      {"LegalCopyright", "© 2026 Vexa"},
                                      {"Comments", ""}}});
    contents.stringTables.push_back({"040904b0", {{"ProductName", "Vexa"}, {"ProductVersion", "5.6.7-en"}}});
    contents.translations = {{0x0411, 932}, {0x0409, 1200}};
    return contents;
}

// An .ico file with one 32-bit picture of each size, each filled with its own colour byte.
std::string iconFile(const std::vector<int>& sizes) {
    std::string header;
    std::string pictures;
    // Icon files are little-endian, so the low byte goes first; put32 likewise writes the low half
    // first.
    auto put16 = [](std::string& out, int value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& out, std::uint32_t value) {
        put16(out, static_cast<int>(value & 0xFFFF));
        put16(out, static_cast<int>(value >> 16));
    };
    put16(header, 0);
    put16(header, 1);
    put16(header, static_cast<int>(sizes.size()));
    // Pictures start after the 6-byte header and one 16-byte entry for each size: with three
    // sizes, at 6 + 48 = 54.
    const std::size_t firstPicture = 6 + 16 * sizes.size();
    for (const int size : sizes) {
        std::string picture;
        put32(picture, 40); // BITMAPINFOHEADER
        put32(picture, static_cast<std::uint32_t>(size));
        put32(picture, static_cast<std::uint32_t>(size * 2)); // colour and mask rows
        put16(picture, 1);
        put16(picture, 32);
        put32(picture, 0);
        // The fields so far take 4 + 4 + 4 + 2 + 2 + 4 = 20 bytes; five more of 4 bytes complete
        // the 40 announced in the first field.
        for (int field = 0; field < 5; ++field) {
            put32(picture, 0);
        }
        picture.append(static_cast<std::size_t>(size * size * 4), static_cast<char>(size));
        // The mask has one bit per pixel, with rows padded to 4 bytes. For size 48 a row takes (48
        // + 31) / 32 * 4 = 8 bytes, and the mask 384.
        picture.append(static_cast<std::size_t>((size + 31) / 32 * 4 * size), '\0');

        // Width and height are single bytes here, so the sizes passed in have to stay below 256.
        header += static_cast<char>(size);
        header += static_cast<char>(size);
        header += '\0';
        header += '\0';
        put16(header, 1);
        put16(header, 32);
        put32(header, static_cast<std::uint32_t>(picture.size()));
        // The offset has to be taken before the picture is appended. For sizes 48, 32 and 16 the
        // first picture is 40 + 9216 + 384 = 9640 bytes, so the second starts at 54 + 9640 = 9694.
        put32(header, static_cast<std::uint32_t>(firstPicture + pictures.size()));
        pictures += picture;
    }
    return header + pictures;
}

class PeFile : public ::testing::TestWithParam<Toolchain> {
protected:
    // Compiles `script` into a resource object and links it into an executable.
    std::string build(const std::string& script) {
        testing::writeFile(directory_ / "program.rc", script);
        // Code page 65001 makes windres read the script as UTF-8, which its Japanese strings need.
        // The -I directory is where it finds the icon files that a script names.
        testing::runTool(GetParam().windres,
                         {"--preprocessor=" VEXA_TEST_CPP, "-c", "65001", "-I", directory_.path().string(),
                          (directory_ / "program.rc").string(), "-O", "coff", "-o",
                          (directory_ / "program.o").string()});
        const std::string program = (directory_ / "program.exe").string();
        // The object holds resources and no code, so there is no start symbol; "-e 0" gives the
        // linker an entry address instead.
        testing::runTool(GetParam().ld, {"-e", "0", (directory_ / "program.o").string(), "-o", program});
        return program;
    }

    TemporaryDirectory directory_;
};

TEST_P(PeFile, StringsOfTheChosenTranslation) {
    const std::string program = build(kVersionScript);
    struct Row {
        LangId userLanguage;
        const char* translation;
        const char* productName;
        const char* productVersion;
    };
    // The last row's language, 0x0407, is not in the script, so the first translation is used. The
    // second row's code page 1200 is 0x04B0 and gives "040904B0", while the script spells its
    // table "040904b0", so the strings are found only if keys match without regard to case.
    for (const Row& row :
         {Row{0x0411, "041103A4", "ヴェクサ", "5.6.7"}, Row{0x0409, "040904B0", "Vexa", "5.6.7-en"},
          Row{0x0407, "041103A4", "ヴェクサ", "5.6.7"}}) {
        TFileVerInfo info(readFileVersionData, [&] { return row.userLanguage; });
        info.SetFileName(program);
        ASSERT_TRUE(info.HasVersionInfo());
        EXPECT_EQ(info.GetTranslation(), row.translation);
        EXPECT_EQ(info.GetProductName(), row.productName);
        EXPECT_EQ(info.GetProductVersion(), row.productVersion);
    }
    TFileVerInfo info(readFileVersionData, [] { return LangId{0x0411}; });
    info.SetFileName(program);
    EXPECT_EQ(info.GetLegalCopyright(), "© 2026 Vexa");
    // The script stores this string as empty, which reads the same as a string that is absent.
    EXPECT_EQ(info.GetVersionString("Comments"), "");
    EXPECT_TRUE(info.LargeIcon().empty());
    EXPECT_TRUE(info.SmallIcon().empty());
}

TEST_P(PeFile, BlockIsByteForByteWhatOurWriterMakes) {
    const std::string program = build(kVersionScript);
    const auto file = FileByteSource::open(program);
    ASSERT_TRUE(file);
    const auto resources = PeResources::open(*file);
    ASSERT_TRUE(resources);
    // An empty optional never equals a vector, so a block that is not found fails here as well.
    EXPECT_EQ(resources->versionBlock(), makeVersionBlock(scriptContents()));
}

TEST_P(PeFile, IconsOfTheFirstGroupInBothSizes) {
    // The 48-pixel picture comes first and the second group holds only size 20, so taking the
    // first picture or the wrong group gives sizes other than the 32 and 16 expected below.
    testing::writeFile(directory_ / "first.ico", iconFile({48, 32, 16}));
    testing::writeFile(directory_ / "second.ico", iconFile({20}));
    const std::string program =
        build(std::string(kVersionScript) + "1 ICON \"first.ico\"\n2 ICON \"second.ico\"\n");
    TFileVerInfo info;
    info.SetFileName(program);
    for (const auto& [icon, size] : {std::pair{&info.LargeIcon(), 32}, std::pair{&info.SmallIcon(), 16}}) {
        // An icon comes back as a complete .ico file with one picture: header, entry, picture
        // header, pixels and mask. That is 6 + 16 + 40 + 4096 + 128 = 4286 bytes for size 32 and
        // 62 + 1024 + 64 = 1150 for size 16. The assertion also guards the indexing below.
        ASSERT_EQ(icon->size(), 6 + 16 + 40 + std::size_t(size * size * 4) + (size + 31) / 32 * 4 * size);
        EXPECT_EQ((*icon)[4], 1); // one picture
        EXPECT_EQ((*icon)[6], size);
        // The picture begins at 6 + 16 = 22; its width follows a 4-byte size field, and its pixels
        // follow the 40-byte header.
        EXPECT_EQ((*icon)[22 + 4], size);  // the picture's own width
        EXPECT_EQ((*icon)[22 + 40], size); // its colour
    }
}

TEST_P(PeFile, WithoutVersionResourceNothingIsHeld) {
    testing::writeFile(directory_ / "first.ico", iconFile({32}));
    // The program does have resources, an icon and raw data, so the lookup fails at the version
    // resource itself and not for want of a resource section.
    const std::string program = build("1 ICON \"first.ico\"\n2 RCDATA { \"data\" }\n");
    TFileVerInfo info;
    info.SetFileName(program);
    EXPECT_FALSE(info.HasVersionInfo());
    EXPECT_EQ(info.GetTranslation(), "");
    EXPECT_EQ(info.GetProductName(), "");
    // The icon is in the file, yet it is not offered when there is no version block to go with it.
    EXPECT_TRUE(info.LargeIcon().empty());
}

TEST_P(PeFile, FileCutShortAtEveryOffsetGivesTheWholeBlockOrNothing) {
    const std::vector<std::uint8_t> whole = testing::readFile(build(kVersionScript));
    const std::vector<std::uint8_t> block = makeVersionBlock(scriptContents());
    std::size_t complete = 0;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const MemoryByteSource source(cut);
        const auto resources = PeResources::open(source);
        // A cut file may fail to open as PE, or open with its block out of reach; both end as an
        // empty optional.
        const auto found = resources ? resources->versionBlock() : std::nullopt;
        if (found) {
            EXPECT_EQ(*found, block) << "cut at " << size;
            ++complete;
        }
        if (resources) {
            // The script has no icon, so a cut must not make one appear out of damaged resource
            // data.
            EXPECT_TRUE(resources->icon(kLargeIconSize).empty());
        }
    }
    // Guards against passing with no block found at any size; the uncut file is the loop's last
    // pass.
    EXPECT_GE(complete, 1u);
}

INSTANTIATE_TEST_SUITE_P(Toolchains, PeFile, ::testing::ValuesIn(kToolchains),
                         [](const ::testing::TestParamInfo<Toolchain>& row) {
                             // These names contain only letters and digits, so they can serve as
                             // test names unchanged.
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace vexa
