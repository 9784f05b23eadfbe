// Stamp text, separators, font choice and drawing.
#include "CaptureTestSupport.h"
#include "StampFont.h"
#include "StampText.h"
#include "XResources.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(StampText, FormatsDateTimeOrBoth) {
    const std::tm time = testing::fixedLocalTime();
    const StampSeparators slashes;
    EXPECT_EQ(stampText(false, false, time, slashes), "");
    EXPECT_EQ(stampText(true, false, time, slashes), "2007/09/04");
    EXPECT_EQ(stampText(false, true, time, slashes), "13:05:09");
    EXPECT_EQ(stampText(true, true, time, slashes), "2007/09/04 13:05:09");
    EXPECT_EQ(stampText(true, true, time, StampSeparators{".", "."}), "2007.09.04 13.05.09");

    std::tm early{}; // the year always has four digits, the rest two
    early.tm_year = 99 - 1900;
    early.tm_mday = 1;
    EXPECT_EQ(stampText(true, true, early, slashes), "0099/01/01 00:00:00");
}

TEST(StampText, SeparatorsComeFromTheLocaleFormats) {
    struct Row {
        const char* dateFormat;
        const char* timeFormat;
        const char* date;
        const char* time;
    };
    const Row rows[] = {
        {"%m/%d/%y", "%H:%M:%S", "/", ":"},         // C, en_US
        {"%d.%m.%Y", "%H:%M:%S", ".", ":"},         // de_DE
        {"%Y-%m-%d", "%H.%M.%S", "-", "."},         // sv_SE, fi_FI
        {"%Y年%m月%d日", "%H時%M分%S秒", "/", ":"}, // ja_JP: none usable
        {"%D", "%T", "/", ":"},                     // nothing literal
        {"%Y%m%d", "%H%M%S", "/", ":"},             // empty
        {"%e/%m/%Y", "%H:%M", "/", ":"},
        {"%Od. %m. %Y", "%k:%M", ". ", ":"},
    };
    for (const Row& row : rows) {
        const StampSeparators separators = separatorsFromFormats(row.dateFormat, row.timeFormat);
        EXPECT_EQ(separators.date, row.date) << row.dateFormat;
        EXPECT_EQ(separators.time, row.time) << row.timeFormat;
    }
}

TEST(StampFontChoice, JapaneseLocalesGetMsPGothicNinePoints) {
    const StampFontChoice japanese{"ＭＳ Ｐゴシック", 9, "ja", {"MS PGothic", "IPAPGothic"}};
    const StampFontChoice other{"MS Sans Serif", 8, {}, {}};
    EXPECT_EQ(stampFontChoiceForLocale("ja_JP.UTF-8"), japanese);
    EXPECT_EQ(stampFontChoiceForLocale("ja"), japanese);
    EXPECT_EQ(stampFontChoiceForLocale("ja_JP.eucJP"), japanese);
    EXPECT_EQ(stampFontChoiceForLocale("en_US.UTF-8"), other);
    EXPECT_EQ(stampFontChoiceForLocale("C"), other);
    EXPECT_EQ(stampFontChoiceForLocale("jam"), other);
    EXPECT_EQ(pixelHeightForPoints(8, 96), 11);
    EXPECT_EQ(pixelHeightForPoints(9, 96), 12);
    EXPECT_EQ(pixelHeightForPoints(9, 120), 15);
    EXPECT_EQ(pixelHeightForPoints(8, 144), 16);
}

TEST(StampFont, JapaneseChoiceFindsAJapaneseFaceAndOthersAPlainOne) {
    const StampFont japanese(stampFontChoiceForLocale("ja_JP.UTF-8"), 12, "/:");
    EXPECT_NE(japanese.fontFile().find("ipagp"), std::string::npos) << japanese.fontFile();
    const StampFont other(stampFontChoiceForLocale("C"), 11, "/:");
    EXPECT_EQ(other.fontFile().find("ipa"), std::string::npos) << other.fontFile();
    EXPECT_GE(japanese.cellHeight(), 12);
}

TEST(XResources, ReadsXftDpi) {
    EXPECT_EQ(dotsPerInchFromResources("Xft.dpi:\t120\nXft.antialias:\t1\n"), 120);
    EXPECT_EQ(dotsPerInchFromResources("*.foreground: black\nXft.dpi: 96.6\n"), 97);
    EXPECT_EQ(dotsPerInchFromResources("Xft.dpix: 100\n"), std::nullopt);
    EXPECT_EQ(dotsPerInchFromResources("Xft.dpi: none\n"), std::nullopt);
    EXPECT_EQ(dotsPerInchFromResources(""), std::nullopt);
}

struct Canvas {
    Canvas(int width, int height, std::uint8_t grey)
        : pixels(static_cast<std::size_t>(width) * height * 4, grey) {
        view = FrameView{pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4};
    }
    int grey(int x, int y) const { return view.row(y)[4 * x + 1]; }
    std::vector<std::uint8_t> pixels;
    FrameView view;
};

TEST(StampFont, DrawsBlackGlyphsOnWhiteCellsAtTheTopLeft) {
    const StampFont& font = testing::testStampFont();
    const std::string text = "2007/09/04 13:05:09";
    const int width = font.textWidth(text);
    ASSERT_GT(width, 50);
    ASSERT_GE(font.cellHeight(), 11);
    Canvas canvas(200, 40, 0x80);
    font.draw(canvas.view, text);

    int dark = 0;
    int white = 0;
    for (int y = 0; y < font.cellHeight(); ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = canvas.grey(x, y);
            dark += value < 0x40;
            white += value == 0xff;
            EXPECT_NE(value, 0x80) << "cell pixel left unpainted at " << x << "," << y;
        }
    }
    EXPECT_GT(dark, 40);
    EXPECT_GT(white, dark);
    // Outside the cells the picture is untouched.
    EXPECT_EQ(canvas.grey(width + 2, 2), 0x80);
    EXPECT_EQ(canvas.grey(2, font.cellHeight() + 2), 0x80);
}

TEST(StampFont, ClipsToSmallPictures) {
    Canvas canvas(7, 5, 0x80);
    testing::testStampFont().draw(canvas.view, "2007/09/04 13:05:09");
    EXPECT_NE(canvas.grey(6, 4), 0x80);
}

} // namespace
} // namespace vexa
