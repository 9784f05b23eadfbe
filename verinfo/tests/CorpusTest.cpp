// The seed files of the fuzzer, read the way the program reads files and blocks.
#include "TFileVerInfo.h"
#include "ToolRun.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vexa {
namespace {

struct CorpusCase {
    const char* file;
    // Selects how the test reads the seed: through readFileVersionData or straight from its bytes.
    bool isWholeFile; // an executable or object file, not a bare block
    bool hasVersionInfo;
    const char* productName;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the seed's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const CorpusCase& row, std::ostream* out) { *out << row.file; }

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, ReadsAsExpected) {
    const CorpusCase& row = GetParam();
    const std::filesystem::path path = std::filesystem::path(VEXA_TEST_CORPUS_DIR) / row.file;
    FileVersionSource source = readFileVersionData;
    if (!row.isWholeFile) {
        // A bare block has no file format around it, so its bytes are handed over as the version
        // data, with both icons empty. Reading it through readFileVersionData would test format
        // detection instead of the block parser.
        source = [](const std::string& name) -> std::optional<FileVersionData> {
            return FileVersionData{testing::readFile(name), {}, {}};
        };
    }
    TFileVerInfo info(source, [] { return LangId{0x0411}; });
    info.SetFileName(path.string());
    // The two results are checked apart because they can differ: block_cut must count as version
    // information and still give an empty product name.
    EXPECT_EQ(info.HasVersionInfo(), row.hasVersionInfo);
    EXPECT_EQ(info.GetProductName(), row.productName);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Corpus,
                         ::testing::Values(CorpusCase{"block_windres", false, true, "Vexa"},
                                           CorpusCase{"block_cut", false, true, ""},
                                           CorpusCase{"block_zero_child", false, true, ""},
                                           CorpusCase{"block_long_root", false, true, ""},
                                           CorpusCase{"pe32.exe", true, true, "Vexa"},
                                           CorpusCase{"pe32plus.exe", true, true, "Vexa"},
                                           CorpusCase{"elf32_big.o", true, true, "Vexa"},
                                           CorpusCase{"elf64.o", true, true, "Vexa"}));

} // namespace
} // namespace vexa
