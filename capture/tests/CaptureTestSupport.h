#pragma once

#include "CaptureWorker.h"
#include "FakeScreenSource.h"
#include "SoftwarePictureTools.h"
#include "StampFont.h"

#include <memory>

namespace vexa::testing {

/// The stamp font the tests draw with: the default face at 96 dpi.
inline const StampFont& testStampFont() {
    static const StampFont font(stampFontChoiceForLocale("C"), pixelHeightForPoints(8, 96), "/:");
    return font;
}

/// Picture tools that stamp with testStampFont().
inline std::unique_ptr<PictureTools> testPictureTools() {
    return std::make_unique<SoftwarePictureTools>(testStampFont());
}

/// A fixed local time: 2007-09-04 13:05:09.
inline std::tm fixedLocalTime() {
    std::tm time{};
    time.tm_year = 2007 - 1900;
    time.tm_mon = 8;
    time.tm_mday = 4;
    time.tm_hour = 13;
    time.tm_min = 5;
    time.tm_sec = 9;
    return time;
}

/// A worker capturing from a fake screen it owns; `screen` stays usable for painting.
struct FakeWorker {
    explicit FakeWorker(int width, int height, LocalClock clock = fixedLocalTime) {
        auto source = std::make_unique<FakeScreenSource>(width, height);
        screen = source.get();
        worker = std::make_unique<CaptureWorker>(std::move(source), testPictureTools(), StampSeparators{},
                                                 std::move(clock));
    }
    FakeScreenSource* screen = nullptr;
    std::unique_ptr<CaptureWorker> worker;
};

} // namespace vexa::testing
