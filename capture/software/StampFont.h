#pragma once

#include "Frame.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

/// The face and size of the stamp, chosen once at start-up.
struct StampFontChoice {
    std::string family;
    int points = 0;
    std::string language;                   ///< for fontconfig's substitution, or empty
    std::vector<std::string> alikeFamilies; ///< tried next where `family` is not installed
    bool operator==(const StampFontChoice&) const = default;
};

/// "ＭＳ Ｐゴシック" at 9 points for a Japanese locale ("ja", "ja_JP.UTF-8", ...), with a
/// proportional Japanese gothic face where it is missing; otherwise "MS Sans Serif" at 8 points.
StampFontChoice stampFontChoiceForLocale(std::string_view localeName);

/// The locale name that decides the text conventions: LC_ALL, else LC_CTYPE, else LANG.
std::string characterLocaleFromEnvironment();

/// Character height in pixels for `points` at `dotsPerInch`, rounded to nearest (MulDiv).
int pixelHeightForPoints(int points, int dotsPerInch);

/// The glyphs of the stamp (digits, blank and the given separators) rendered once from the
/// face fontconfig matches for the choice. Immutable afterwards, so any number of threads
/// may draw with it at once.
class StampFont {
public:
    /// Throws CaptureError when fontconfig or FreeType give no usable face.
    StampFont(const StampFontChoice& choice, int pixelHeight, std::string_view extraCharacters);

    /// Draws `text` at (0, 0): every character cell filled white, the glyphs in the window-text
    /// colour (black) on top. Characters without a glyph in the cache are left out.
    void draw(const FrameView& picture, std::string_view text) const;

    /// Width and height in pixels of the cells `text` covers.
    int textWidth(std::string_view text) const;
    int cellHeight() const { return cellHeight_; }
    /// The file the glyphs came from, for diagnostics.
    const std::string& fontFile() const { return fontFile_; }

private:
    struct Glyph {
        bool present = false;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int advance = 0;
        std::vector<std::uint8_t> coverage;
    };
    std::array<Glyph, 128> glyphs_{};
    int ascent_ = 0;
    int cellHeight_ = 0;
    std::string fontFile_;
};

} // namespace vexa
