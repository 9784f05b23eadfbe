// TFileVerInfo over a fake block source: the translation choice, key lookups and reloading.
#include "TFileVerInfo.h"

#include "VersionBlockWriter.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace vexa {
namespace {

using Translation = std::pair<std::uint16_t, std::uint16_t>;

// Language ID, then code page. In the hexadecimal form of hexOf these three are 041103A4, 040904B0
// and 040704E4.
constexpr Translation kJapanese{0x0411, 932};
constexpr Translation kEnglish{0x0409, 1200};
constexpr Translation kGerman{0x0407, 1252};

std::string hexOf(const Translation& translation) {
    // Room for eight digits and the NUL. Both numbers are 16-bit, so %04X prints exactly four
    // digits for each.
    char text[9];
    std::snprintf(text, sizeof text, "%04X%04X", translation.first, translation.second);
    return text;
}

// One string table for each translation, whose product name says which table it is.
std::vector<std::uint8_t> blockWithTranslations(const std::vector<Translation>& translations) {
    VersionInfoContents contents;
    for (const Translation& translation : translations) {
        contents.stringTables.push_back(
            {hexOf(translation), {{"ProductName", "name " + hexOf(translation)}, {"ProductVersion", "9.8"}}});
    }
    // Tables and translations come from the same list, so whichever translation is chosen has a
    // table to lead to.
    contents.translations = translations;
    return makeVersionBlock(contents);
}

// A source that serves blocks by file name and counts its reads.
struct FakeFiles {
    std::map<std::string, FileVersionData> files;
    int reads = 0;

    // The returned function keeps a pointer to this object, which therefore has to outlive each
    // reader that uses it. A name not in the map counts as a read and gives an empty optional.
    FileVersionSource source() {
        return [this](const std::string& path) -> std::optional<FileVersionData> {
            ++reads;
            const auto found = files.find(path);
            return found == files.end() ? std::nullopt : std::optional<FileVersionData>(found->second);
        };
    }
};

// A block's translations in stored order, a user's language, and the key that must be chosen. The
// order matters, because it settles ties and the fallback.
struct TranslationCase {
    const char* name;
    std::vector<Translation> entries;
    LangId userLanguage;
    std::string expected;
};

void PrintTo(const TranslationCase& row, std::ostream* out) { *out << row.name; }

class TranslationChoice : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationChoice, PicksTheEntryAndItsStringTable) {
    const TranslationCase& row = GetParam();
    FakeFiles fake;
    fake.files["program"] = FileVersionData{blockWithTranslations(row.entries), {}, {}};
    // The lambda refers to `row`, which is the test's parameter and lives until the test ends.
    TFileVerInfo info(fake.source(), [&] { return row.userLanguage; });
    info.SetFileName("program");

    EXPECT_EQ(info.GetTranslation(), row.expected);
    // The key could be right while the strings came from another table; the product name carries
    // its own table's key and shows which one was read.
    EXPECT_EQ(info.GetProductName(), "name " + row.expected);
}

// A lone entry is taken whatever the user's language is. Among several, the one in the user's
// language wins, and the first is the fallback when none matches. Where two match, the later is
// expected: {0x0411, 1200} followed by {0x0411, 932} gives 041103A4.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationChoice,
    ::testing::Values(
        TranslationCase{"OneJapaneseEntry", {kJapanese}, 0x0409, "041103A4"},
        TranslationCase{"OneEntryInUsersLanguage", {kJapanese}, 0x0411, "041103A4"},
        TranslationCase{"SecondIsUsers", {kEnglish, kJapanese}, 0x0411, "041103A4"},
        TranslationCase{"NeitherIsUsers", {kEnglish, kJapanese}, 0x0407, "040904B0"},
        TranslationCase{"BothAreUsers", {Translation{0x0411, 1200}, kJapanese}, 0x0411, "041103A4"},
        TranslationCase{"OnlyFirstIsUsers", {kEnglish, kJapanese}, 0x0409, "040904B0"},
        TranslationCase{"MiddleOfThreeIsUsers", {kEnglish, kGerman, kJapanese}, 0x0407, "040704E4"}),
    [](const ::testing::TestParamInfo<TranslationCase>& row) { return std::string(row.param.name); });

TEST(TFileVerInfo, TranslationTableTooShortGivesNoStrings) {
    // One translation takes 4 bytes, two 16-bit numbers; this table has 3, so it holds no complete
    // entry.
    VersionNode shortTable{
        .key = "Translation", .isText = false, .value = {0x11, 0x04, 0xA4}, .valueLength = 3, .children = {}};
    VersionNode root{
        .key = "VS_VERSION_INFO", .isText = false, .value = {}, .valueLength = 0, .children = {}};
    VersionInfoContents contents;
    contents.stringTables.push_back({"041103A4", {{"ProductName", "Vexa"}}});
    // No translations are set, so the writer leaves VarFileInfo out and the string table stands
    // alone.
    std::vector<std::uint8_t> withTable = makeVersionBlock(contents);
    root.children.push_back(VersionNode{
        .key = "VarFileInfo", .isText = true, .value = {}, .valueLength = 0, .children = {shortTable}});
    FakeFiles fake;
    fake.files["short"] = FileVersionData{encodeVersionNode(root), {}, {}};
    fake.files["none"] = FileVersionData{withTable, {}, {}};
    TFileVerInfo info(fake.source(), [] { return LangId{0x0411}; });

    // "none" has to come last: the query after the loop works on the block that is still loaded.
    for (const char* name : {"short", "none"}) {
        info.SetFileName(name);
        // Having a block and having a translation are separate: both blocks count as version
        // information although no string can be reached by name.
        EXPECT_TRUE(info.HasVersionInfo()) << name;
        EXPECT_EQ(info.GetTranslation(), "") << name;
        EXPECT_EQ(info.GetProductName(), "") << name;
    }
    // The table is there; only the translation to reach it is missing.
    EXPECT_EQ(info.QueryVersionValue("\\StringFileInfo\\041103A4\\ProductName"), "Vexa");
}

TEST(TFileVerInfo, SameNameTwiceReadsTwiceWithSameResults) {
    FakeFiles fake;
    // The two lists after the block are the large icon and the small icon.
    fake.files["program"] = FileVersionData{blockWithTranslations({kJapanese}), {1, 2}, {3}};
    TFileVerInfo info(fake.source(), [] { return LangId{0x0411}; });
    info.SetFileName("program");
    const std::string first = info.GetProductName();
    info.SetFileName("program");

    // Setting an unchanged name is not skipped; the source is asked again.
    EXPECT_EQ(fake.reads, 2);
    EXPECT_EQ(info.GetProductName(), first);
    EXPECT_EQ(info.GetProductVersion(), "9.8");
    EXPECT_EQ(info.LargeIcon(), (IconData{1, 2}));
}

TEST(TFileVerInfo, FileWithoutBlockAfterOneWithBlockClearsEverything) {
    FakeFiles fake;
    fake.files["with"] = FileVersionData{blockWithTranslations({kJapanese}), {1, 2}, {3}};
    TFileVerInfo info(fake.source(), [] { return LangId{0x0411}; });
    info.SetFileName("with");
    ASSERT_TRUE(info.HasVersionInfo());
    const std::string kept = info.GetProductName();

    // The source does not know this name and returns nothing, so whatever the first file left
    // behind has to go.
    info.SetFileName("without");

    // The new name is kept even though nothing could be read under it.
    EXPECT_EQ(info.FileName(), "without");
    EXPECT_FALSE(info.HasVersionInfo());
    EXPECT_EQ(info.GetTranslation(), "");
    EXPECT_EQ(info.GetProductName(), "");
    // A direct query must not reach the old block either; this path asks for the value of the
    // root.
    EXPECT_EQ(info.QueryVersionValue("\\"), "");
    EXPECT_TRUE(info.LargeIcon().empty());
    EXPECT_TRUE(info.SmallIcon().empty());
    EXPECT_EQ(kept, "name 041103A4"); // a result outlives the block it came from
}

TEST(TFileVerInfo, NewReaderHoldsNothingAndReadsNothing) {
    FakeFiles fake;
    const TFileVerInfo info(fake.source(), [] { return LangId{0x0411}; });
    // Construction alone does not touch the source; the first read comes with SetFileName.
    EXPECT_EQ(fake.reads, 0);
    EXPECT_EQ(info.FileName(), "");
    EXPECT_FALSE(info.HasVersionInfo());
    EXPECT_EQ(info.GetProductName(), "");
}

TEST(TFileVerInfo, KeysReturnStoredTextExactly) {
    VersionInfoContents contents;
    // The explicit length 11 (4 + 1 + 6) keeps the NUL and the text after it in the string;
    // without it the string would end at "Vexa" and the test would not cover an embedded NUL.
    contents.stringTables.push_back({"041103A4",
                                     {{"LegalCopyright", " © 2026 "},
                                      {"ProductVersion", ""},
                                      {"ProductName", std::string("Vexa\0hidden", 11)}}});
    contents.translations = {kJapanese};
    FakeFiles fake;
    fake.files["program"] = FileVersionData{makeVersionBlock(contents), {}, {}};
    TFileVerInfo info(fake.source(), [] { return LangId{0x0409}; });
    info.SetFileName("program");

    EXPECT_EQ(info.GetLegalCopyright(), " © 2026 ");
    EXPECT_EQ(info.GetProductVersion(), "");
    // The text ends at its first NUL, so "hidden" is stored in the block but not returned.
    EXPECT_EQ(info.GetProductName(), "Vexa");
    // Names are matched without regard to case. A name that is absent gives empty text, just like
    // ProductVersion, which is stored empty.
    EXPECT_EQ(info.GetVersionString("productname"), "Vexa");
    EXPECT_EQ(info.GetVersionString("Missing"), "");
}

TEST(TFileVerInfo, RealSourceWithMissingOrUnusableFiles) {
    // An empty name, a missing file, a device, a regular file whose reported size is 0 although it
    // has content, and a directory: each has to end in the same empty state without an error.
    for (const char* path : {"", "/nonexistent/vexa", "/dev/null", "/proc/self/status", "/"}) {
        TFileVerInfo info;
        info.SetFileName(path);
        EXPECT_FALSE(info.HasVersionInfo()) << path;
        EXPECT_EQ(info.GetProductName(), "") << path;
        // The slash between name and version is there even when both are empty.
        EXPECT_EQ(serverSoftwareOf(path), "/") << path;
    }
}

} // namespace
} // namespace vexa
