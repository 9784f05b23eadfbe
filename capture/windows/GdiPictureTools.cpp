#include "GdiPictureTools.h"

#include "CaptureEnvironment.h"

namespace vexa {

PictureToolsMaker platformPictureTools(int dotsPerInch, const StampSeparators&) {
    // The face and LOGPIXELSY are settled once, at start-up; every thread selects this one font.
    auto font = std::make_shared<const GdiStampFont>(gdiStampFontChoiceForSystem(), dotsPerInch);
    return [font] { return std::make_unique<GdiPictureTools>(*font); };
}

} // namespace vexa
