/*
 * Checks that a password file's bytes are taken as UTF-8, with or without a byte order mark, and
 * that UTF-16 is refused with advice. The inputs are built byte by byte, by joining UTF-8 strings
 * or through utf16Of in either byte order. Accepted bytes go through PasswordFile::parse and are
 * judged by which user name then verifies. Refused ones go to refusalOf, whose message is compared
 * whole.
 */
#include "PasswordFileText.h"

#include "PasswordFile.h"
#include "PasswordFileFixtures.h"

#include <gtest/gtest.h>
#include <string>

namespace vexa {
namespace {

using testing::kScryptOfPw;
using testing::refusalOf;

const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kTaro = "\xE5\xA4\xAA\xE9\x83\x8E"; // 太郎

/// UTF-16 bytes of `text` in the byte order asked for.
std::string utf16Of(const std::u16string& text, bool littleEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        // The letter a (0x0061) becomes the bytes 61 00 in little-endian order and 00 61 in
        // big-endian order.
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// Each char becomes one UTF-16 unit, which is right for ASCII alone; the Japanese name is
// therefore written as a u"" literal.
std::u16string widened(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(PasswordFileText, AUtf8ByteOrderMarkAtTheStartIsSkipped) {
    struct Row {
        const char* what;
        std::string bytes;
        std::string user;
    };
    // Some rows end their line with CR LF: a CR left on the hash would make the right password
    // fail.
    const Row rows[] = {
        {"UTF-8 without a mark", "alice:" + std::string(kScryptOfPw) + "\n", "alice"},
        {"UTF-8 with a mark (Notepad's UTF-8 with BOM)", kUtf8Mark + "alice:" + kScryptOfPw + "\r\n",
         "alice"},
        {"a mark, then a comment", kUtf8Mark + "# users\nalice:" + kScryptOfPw + "\n", "alice"},
        {"a mark before a Japanese name", kUtf8Mark + kTaro + ":" + kScryptOfPw + "\r\n", kTaro},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PasswordFile file = PasswordFile::parse(row.bytes, "users");
        EXPECT_EQ(file.userCount(), 1u);
        EXPECT_TRUE(file.verify(row.user, "pw"));
        EXPECT_FALSE(file.verify(kUtf8Mark + row.user, "pw")) << "the mark is no part of the name";
    }
    // Only the file's first bytes can be its mark: a second one belongs to the text.
    EXPECT_EQ(passwordFileText(kUtf8Mark + kUtf8Mark + "x", "users"), kUtf8Mark + "x");
}

TEST(PasswordFileText, Utf16IsRefusedNamingTheEncodingAndHowToSaveAsUtf8) {
    const std::u16string line = u"太郎:" + widened(kScryptOfPw) + u"\r\n";
    const std::u16string asciiLine = u"alice:" + widened(kScryptOfPw) + u"\r\n";
    struct Row {
        const char* what;
        std::string bytes;
        const char* encoding;
    };
    // Without a mark the order has to show in the text itself. The Japanese name makes that
    // harder: in little-endian order the line starts 2A 59 CE 90 3A 00, so no zero byte appears
    // before the colon's.
    const Row rows[] = {
        {"LE with a mark (PowerShell 5.1's >>)", utf16Of(u"\uFEFF" + asciiLine, true), "UTF-16 LE"},
        {"LE without a mark", utf16Of(asciiLine, true), "UTF-16 LE"},
        {"LE, a Japanese name, without a mark", utf16Of(line, true), "UTF-16 LE"},
        {"BE with a mark", utf16Of(u"\uFEFF" + asciiLine, false), "UTF-16 BE"},
        {"BE without a mark", utf16Of(asciiLine, false), "UTF-16 BE"},
        {"BE, a Japanese name, without a mark", utf16Of(line, false), "UTF-16 BE"},
        {"LE, nothing but the mark", "\xFF\xFE", "UTF-16 LE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(refusalOf(row.bytes),
                  "password file users: the file is saved as " + std::string(row.encoding) +
                      "; save it as UTF-8: in Notepad with Save As and the encoding "
                      "UTF-8, in PowerShell with Out-File -Encoding utf8 (its >> writes "
                      "UTF-16)");
    }
}

} // namespace
} // namespace vexa
