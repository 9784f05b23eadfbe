// The VS_VERSIONINFO parser: path rules, text values, and blocks that are cut short or hostile.
#include "VersionBlock.h"

#include "VersionBlockWriter.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vexa {
namespace {

using Block = std::vector<std::uint8_t>;

// A block as a resource compiler writes it, with a few awkward values.
Block sampleBlock() {
    VersionInfoContents contents;
    contents.fileVersion = {1, 2, 3, 4};
    contents.productVersion = {1, 2, 3, 4};
    // The table name joins language and code page in hexadecimal: 0x0411 and 0x03A4, which is 932.
    // "Embedded" needs its explicit length of 5, or the string would end at the NUL inside it.
    // "Astral" lies outside the basic plane, so it takes a surrogate pair in UTF-16.
    contents.stringTables.push_back({"041103A4",
                                     {{"ProductName", "ヴェクサ"},
                                      {"ProductVersion", "1.2.3"},
                                      {"Embedded", std::string("Ve\0xa", 5)},
                                      {"Empty", ""},
                                      {"Spaced", "  two  spaces  "},
                                      {"Astral", "\xF0\x9F\x98\x80!"}}});
    contents.stringTables.push_back({"040904B0", {{"ProductName", "Vexa"}}});
    // These pairs name the same two tables as above: 932 is 0x03A4 and 1200 is 0x04B0.
    contents.translations = {{0x0411, 932}, {0x0409, 1200}};
    return makeVersionBlock(contents);
}

// Keeps two outcomes apart: nullopt when the path names nothing, and an empty string when the node
// exists but its text is empty. The text is copied out here, because the value found points into
// the block.
std::optional<std::string> lookUp(const Block& block, const std::string& path) {
    const std::optional<VersionValue> value = findVersionValue(block, path);
    return value ? std::optional<std::string>(versionValueText(*value)) : std::nullopt;
}

struct PathCase {
    const char* path;
    std::optional<std::string> expected;
};

// Shows the path as the parameter in test output, in place of the raw bytes of the struct.
void PrintTo(const PathCase& row, std::ostream* out) { *out << '"' << row.path << '"'; }

class VersionBlockPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(VersionBlockPath, FindsWhatThePathNames) {
    EXPECT_EQ(lookUp(sampleBlock(), GetParam().path), GetParam().expected) << GetParam().path;
}

// The leading backslash is optional and names match without regard to case, but an empty component
// or a trailing backslash finds nothing. Text ends at its first NUL, so "Embedded" gives "Ve". A
// string table exists without a value of its own, hence the empty string. Binary values come
// through as raw bytes: the translation pairs are little-endian words, 932 being A4 03, and with
// no zero byte among the eight they all appear.
INSTANTIATE_TEST_SUITE_P(
    Rules, VersionBlockPath,
    ::testing::Values(PathCase{"\\StringFileInfo\\041103A4\\ProductName", "ヴェクサ"},
                      PathCase{"\\StringFileInfo\\040904B0\\ProductName", "Vexa"},
                      PathCase{"StringFileInfo\\041103A4\\ProductVersion", "1.2.3"},
                      PathCase{"\\stringfileinfo\\041103a4\\PRODUCTNAME", "ヴェクサ"},
                      PathCase{"\\StringFileInfo\\041103A4\\Embedded", "Ve"},
                      PathCase{"\\StringFileInfo\\041103A4\\Empty", ""},
                      PathCase{"\\StringFileInfo\\041103A4\\Spaced", "  two  spaces  "},
                      PathCase{"\\StringFileInfo\\041103A4\\Astral", "\xF0\x9F\x98\x80!"},
                      PathCase{"\\StringFileInfo\\041103A4\\Missing", std::nullopt},
                      PathCase{"\\StringFileInfo\\\\ProductName", std::nullopt},
                      PathCase{"\\StringFileInfo\\041103A4\\ProductName\\", std::nullopt},
                      PathCase{"\\StringFileInfo\\041103A4\\ProductName\\More", std::nullopt},
                      PathCase{"\\StringFileInfo\\041103A", std::nullopt}, PathCase{"\\\\", std::nullopt},
                      PathCase{"\\StringFileInfo\\041103A4", ""},
                      // The root's value is VS_FIXEDFILEINFO: its signature, up to the first zero byte.
                      PathCase{"\\", "\xBD\x04\xEF\xFE"}, PathCase{"", "\xBD\x04\xEF\xFE"},
                      PathCase{"\\VarFileInfo\\Translation", "\x11\x04\xA4\x03\x09\x04\xB0\x04"}));

// Looks at the value itself, not at its text, which would stop at a zero byte. Here the declared
// length alone decides how many bytes belong to it.
TEST(VersionBlock, BinaryValueKeepsItsDeclaredBytes) {
    const Block block = sampleBlock(); // the value points into it
    const std::optional<VersionValue> translation = findVersionValue(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_FALSE(translation->isText);
    EXPECT_EQ(Block(translation->value.begin(), translation->value.end()),
              (Block{0x11, 0x04, 0xA4, 0x03, 0x09, 0x04, 0xB0, 0x04}));
}

TEST(VersionBlock, RootLengthExcludesTrailingBytes) {
    Block block = sampleBlock();
    const std::size_t length = block.size();
    // Zero bytes like padding, then one that is not zero: the length must come from the root's own
    // length field, neither from the size of the buffer nor from trimming zeros at the end.
    block.insert(block.end(), {0, 0, 0, 0, 0xAA});
    EXPECT_EQ(versionBlockLength(block), length);
    EXPECT_EQ(lookUp(block, "\\StringFileInfo\\040904B0\\ProductName"), "Vexa");
}

// Every path the reader is ever asked, plus the root.
const std::vector<std::string> kAllPaths{"\\",
                                         "\\VarFileInfo\\Translation",
                                         "\\StringFileInfo\\041103A4\\ProductName",
                                         "\\StringFileInfo\\041103A4\\ProductVersion",
                                         "\\StringFileInfo\\041103A4\\Embedded",
                                         "\\StringFileInfo\\041103A4\\Astral",
                                         "\\StringFileInfo\\040904B0\\ProductName"};

TEST(VersionBlock, BlockCutShortAtEveryOffsetGivesNothing) {
    const Block whole = sampleBlock();
    // The root still declares the full length in every cut, so even a value that lies wholly
    // inside the remaining bytes is refused. Size 0 covers the empty block.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // An exact-size copy, so that a read past the end is a heap overflow the sanitizer sees.
        const Block cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(versionBlockLength(cut)) << size;
        for (const std::string& path : kAllPaths) {
            EXPECT_FALSE(findVersionValue(cut, path)) << "cut at " << size << ", " << path;
        }
    }
}

TEST(VersionBlock, CutWhoseRootLengthAgreesGivesOnlyWholeValues) {
    const Block whole = sampleBlock();
    // Results from the uncut block, in the order of kAllPaths, so that one index serves both
    // lists.
    std::vector<std::optional<std::string>> complete;
    for (const std::string& path : kAllPaths) {
        complete.push_back(lookUp(whole, path));
    }
    // Starts at 6, the size of the three 16-bit header words; the patch below needs the first two
    // bytes to exist.
    for (std::size_t size = 6; size < whole.size(); ++size) {
        Block cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // Rewrites the root's wLength, low byte first, to match the cut: 300 becomes 2C 01. The
        // root then passes its length check, and the lengths of the inner nodes have to reveal
        // what is missing.
        cut[0] = static_cast<std::uint8_t>(size & 0xFF);
        cut[1] = static_cast<std::uint8_t>(size >> 8);
        for (std::size_t index = 0; index < kAllPaths.size(); ++index) {
            // The root, index 0, is left out of the comparison: its own length was rewritten, so
            // its binary value may be clipped to the node and come back shorter than the original.
            const std::optional<std::string> found = lookUp(cut, kAllPaths[index]);
            // A value inside the part that is left is still found; one that is cut is not.
            if (found && index > 0) {
                EXPECT_EQ(found, complete[index]) << "cut at " << size << ", " << kAllPaths[index];
            }
        }
    }
}

TEST(VersionBlock, HostileLengthFieldsNeverReadOutside) {
    const Block whole = sampleBlock();
    // Values around the 6-byte header, plus zero, both sides of the sign bit and the 16-bit
    // maximum, where length arithmetic is most likely to wrap or stand still.
    const std::uint16_t hostile[] = {0, 1, 2, 5, 6, 7, 8, 0x7FFF, 0x8000, 0xFFFF};
    std::size_t found = 0;
    // Every aligned 16-bit word is replaced in turn, so keys, types and values are hit as well as
    // lengths. Writing the bound as offset + 1 keeps the second byte inside the block.
    for (std::size_t offset = 0; offset + 1 < whole.size(); offset += 2) {
        for (const std::uint16_t word : hostile) {
            Block mutated = whole;
            mutated[offset] = static_cast<std::uint8_t>(word & 0xFF);
            mutated[offset + 1] = static_cast<std::uint8_t>(word >> 8);
            for (const std::string& path : kAllPaths) {
                // Going through lookUp also runs the conversion to text on whatever value the
                // damaged block yields.
                found += lookUp(mutated, path).has_value() ? 1 : 0;
            }
        }
    }
    // Most mutations leave most values readable; the point is that none of them crashed.
    EXPECT_GT(found, 0u);
}

// A block spelled out byte by byte, with words low byte first. In "child longer than its parent"
// the root declares 16 bytes and its child starts at offset 8 with a length of 12, so it would end
// at 20 and is refused. A child of length zero would leave a walk over siblings at the same
// offset. In "text value without a NUL" one unit is declared, yet "hi" is expected, so the text
// runs to the end of the node.
struct MalformedCase {
    const char* name;
    Block block;
    const char* path;
    std::optional<std::string> expected;
};

// Hand-made nodes: wLength, wValueLength, wType, key, padding, value.
const MalformedCase kMalformed[] = {
    {"key without terminator", {10, 0, 0, 0, 0, 0, 'A', 0, 'B', 0}, "\\", std::nullopt},
    {"length below the header", {4, 0, 0, 0, 0, 0, 0, 0}, "\\", std::nullopt},
    {"length past the block", {40, 0, 0, 0, 0, 0, 0, 0}, "\\", std::nullopt},
    {"binary value longer than its node", {12, 0, 99, 0, 0, 0, 0, 0, 'x', 'y', 0, 'z'}, "\\", "xy"},
    {"text value without a NUL", {12, 0, 1, 0, 1, 0, 0, 0, 'h', 0, 'i', 0}, "\\", "hi"},
    {"value length in bytes, not units", {14, 0, 6, 0, 1, 0, 0, 0, 'o', 0, 'k', 0, 0, 0}, "\\", "ok"},
    {"child with zero length", {16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 0, 0}, "\\A", std::nullopt},
    {"child longer than its parent",
     {16, 0, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0, 1, 0, 'A', 0},
     "\\A",
     std::nullopt},
    {"well-formed child", {18, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 1, 0, 'A', 0, 0, 0}, "\\a", ""},
    {"odd text byte at the end", {9, 0, 1, 0, 1, 0, 0, 0, 'q'}, "\\", ""},
};

TEST(VersionBlock, MalformedNodes) {
    for (const MalformedCase& row : kMalformed) {
        EXPECT_EQ(lookUp(row.block, row.path), row.expected) << row.name;
    }
}

} // namespace
} // namespace vexa
