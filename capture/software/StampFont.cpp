#include "StampFont.h"

#include "CaptureError.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vexa {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;

struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

constexpr std::uint8_t kWindowText = 0x00; // black, in every channel
constexpr std::uint8_t kBackground = 0xff; // white, in every channel

struct FontFile {
    std::string path;
    int index = 0;
};

/// Throws, naming the step, when a fontconfig call gave FcFalse (it runs out of memory).
void checkFontconfig(FcBool done, const char* step) {
    if (!done) {
        throw CaptureError(std::string("fontconfig could not ") + step);
    }
}

/// Throws `message` with FreeType's error code when `error` is one.
void checkFreeType(FT_Error error, const std::string& message) {
    if (error != 0) {
        throw CaptureError(message + " (FreeType error " + std::to_string(error) + ")");
    }
}

FontFile matchFont(const StampFontChoice& choice, int pixelHeight) {
    // A private configuration keeps us off fontconfig's process-wide current configuration.
    ConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config) {
        throw CaptureError("fontconfig could not load its configuration");
    }
    PatternPtr pattern(FcPatternCreate());
    checkFontconfig(pattern != nullptr, "create a pattern");
    checkFontconfig(
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(choice.family.c_str())),
        "add the family to the pattern");
    for (const std::string& alike : choice.alikeFamilies) {
        checkFontconfig(
            FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(alike.c_str())),
            "add a like family to the pattern");
    }
    if (!choice.language.empty()) {
        checkFontconfig(FcPatternAddString(pattern.get(), FC_LANG,
                                           reinterpret_cast<const FcChar8*>(choice.language.c_str())),
                        "add the language to the pattern");
    }
    checkFontconfig(FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixelHeight),
                    "add the pixel size to the pattern");
    checkFontconfig(FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR),
                    "add the weight to the pattern");
    checkFontconfig(FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN),
                    "add the slant to the pattern");
    checkFontconfig(FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern),
                    "apply its configuration to the pattern");
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        throw CaptureError("No font found for \"" + choice.family + "\"");
    }
    FontFile found{reinterpret_cast<const char*>(file), 0};
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
    return found;
}

int roundedPixels(FT_Pos value26Dot6) { return static_cast<int>((value26Dot6 + 32) >> 6); }

} // namespace

StampFontChoice stampFontChoiceForLocale(std::string_view localeName) {
    const bool japanese = localeName == "ja" || localeName.starts_with("ja_") ||
                          localeName.starts_with("ja.") || localeName.starts_with("ja@");
    if (japanese) {
        return {"ＭＳ Ｐゴシック", 9, "ja", {"MS PGothic", "IPAPGothic"}};
    }
    return {"MS Sans Serif", 8, {}, {}};
}

std::string characterLocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return value;
        }
    }
    return "C";
}

int pixelHeightForPoints(int points, int dotsPerInch) {
    const long long product = static_cast<long long>(points) * dotsPerInch;
    return static_cast<int>((product + 36) / 72);
}

StampFont::StampFont(const StampFontChoice& choice, int pixelHeight, std::string_view extraCharacters) {
    const FontFile file = matchFont(choice, pixelHeight);
    fontFile_ = file.path;

    FT_Library rawLibrary = nullptr;
    checkFreeType(FT_Init_FreeType(&rawLibrary), "FreeType could not start");
    LibraryPtr library(rawLibrary);
    FT_Face rawFace = nullptr;
    checkFreeType(FT_New_Face(library.get(), file.path.c_str(), file.index, &rawFace),
                  "FreeType could not open \"" + file.path + "\"");
    FacePtr face(rawFace);
    checkFreeType(FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(std::max(1, pixelHeight))),
                  "FreeType could not size \"" + file.path + "\"");
    ascent_ = roundedPixels(face->size->metrics.ascender);
    cellHeight_ = std::max(1, ascent_ - roundedPixels(face->size->metrics.descender));

    std::string characters = "0123456789 ";
    characters += extraCharacters;
    for (const char c : characters) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= glyphs_.size() || glyphs_[code].present) {
            continue;
        }
        // A character the face lacks renders its empty box without an error; an error is a
        // broken face or no memory, and the stamp would silently miss characters.
        checkFreeType(FT_Load_Char(face.get(), code, FT_LOAD_RENDER), "FreeType could not render character " +
                                                                          std::to_string(code) + " of \"" +
                                                                          file.path + "\"");
        const FT_GlyphSlot slot = face->glyph;
        Glyph& glyph = glyphs_[code];
        glyph.present = true;
        glyph.left = slot->bitmap_left;
        glyph.top = ascent_ - slot->bitmap_top;
        glyph.width = static_cast<int>(slot->bitmap.width);
        glyph.height = static_cast<int>(slot->bitmap.rows);
        glyph.advance = roundedPixels(slot->advance.x);
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y) {
            const unsigned char* row =
                slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
            for (int x = 0; x < glyph.width; ++x) {
                std::uint8_t value = 0;
                if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                    value = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                } else if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    value = row[x];
                }
                glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x] = value;
            }
        }
    }
}

int StampFont::textWidth(std::string_view text) const {
    int width = 0;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < glyphs_.size() && glyphs_[code].present) {
            width += glyphs_[code].advance;
        }
    }
    return width;
}

void StampFont::draw(const FrameView& picture, std::string_view text) const {
    const int cellWidth = std::min(textWidth(text), picture.width);
    const int cellRows = std::min(cellHeight_, picture.height);
    for (int y = 0; y < cellRows; ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = 0; x < cellWidth; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = kBackground;
        }
    }

    int penX = 0;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= glyphs_.size() || !glyphs_[code].present) {
            continue;
        }
        const Glyph& glyph = glyphs_[code];
        for (int gy = 0; gy < glyph.height; ++gy) {
            const int y = glyph.top + gy;
            if (y < 0 || y >= picture.height) {
                continue;
            }
            std::uint8_t* row = picture.row(y);
            for (int gx = 0; gx < glyph.width; ++gx) {
                const int x = penX + glyph.left + gx;
                const int coverage = glyph.coverage[static_cast<std::size_t>(gy) * glyph.width + gx];
                if (x < 0 || x >= picture.width || coverage == 0) {
                    continue;
                }
                for (int channel = 0; channel < 3; ++channel) {
                    std::uint8_t& value = row[4 * x + channel];
                    value = static_cast<std::uint8_t>(
                        (value * (255 - coverage) + kWindowText * coverage + 127) / 255);
                }
            }
        }
        penX += glyph.advance;
    }
}

} // namespace vexa
