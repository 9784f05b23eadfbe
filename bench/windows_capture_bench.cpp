// vexa_capture_bench.exe: the cost of each step of a capture on Windows (or under Wine): the
// GDI grab, the HALFTONE reduction to 50 %, the GDI stamp, the WIC encoding, and whole
// captures, on whatever the primary monitor shows. No Google Benchmark exists for MinGW here,
// so each step runs for a fixed time after a warm-up and its median is printed, in
// milliseconds, one "name value" line each (bench/report-windows reads them).
#include "GdiScaler.h"
#include "GdiScreenSource.h"
#include "GdiStampFont.h"
#include "PictureSize.h"
#include "WicJpegEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpRuns = 3;
constexpr int kLeastRuns = 10;
constexpr std::chrono::milliseconds kLeastTime{2000};
constexpr const char* kStamp = "2007/09/04 13:05:09";

/// Runs `step` until both kLeastRuns and kLeastTime have passed; the median in milliseconds.
double medianMs(const std::function<void()>& step) {
    for (int run = 0; run < kWarmUpRuns; ++run) {
        step();
    }
    std::vector<double> times;
    const Clock::time_point start = Clock::now();
    while (static_cast<int>(times.size()) < kLeastRuns || Clock::now() - start < kLeastTime) {
        const Clock::time_point before = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                     times.end());
    return times[times.size() / 2];
}

void report(const char* name, double ms) {
    std::printf("%-28s %9.3f\n", name, ms);
    std::fflush(stdout);
}

} // namespace

int main() {
    using namespace vexa;
    GdiScreenSource source;
    GdiScaler scaler;
    const GdiStampFont font(gdiStampFontChoiceForSystem(), gdiScreenDotsPerInch());
    GdiStampPainter painter(font);
    WicJpegEncoder encoder;

    const FrameView screen = source.grabPrimaryMonitor();
    std::printf("screen %dx%d\n", screen.width, screen.height);
    const PictureSize half = scaledPictureSize({screen.width, screen.height}, 50);

    // Copies of one grabbed frame, so that the steps after the grab work on fixed input.
    std::vector<std::uint8_t> frame(screen.pixels, screen.pixels + screen.strideBytes * screen.height);
    const FrameView still{frame.data(), screen.width, screen.height, screen.strideBytes};
    const FrameView reduced = scaler.scale(still, half.width, half.height);
    std::vector<std::uint8_t> halfFrame(reduced.pixels,
                                        reduced.pixels + reduced.strideBytes * reduced.height);
    const FrameView halfStill{halfFrame.data(), reduced.width, reduced.height, reduced.strideBytes};

    report("Grab", medianMs([&] { source.grabPrimaryMonitor(); }));
    report("Scale/50", medianMs([&] { scaler.scale(still, half.width, half.height); }));
    report("Stamp", medianMs([&] { painter.draw(halfStill, kStamp); }));
    report("Encode/100", medianMs([&] { encoder.encode(still); }));
    report("Encode/50", medianMs([&] { encoder.encode(halfStill); }));
    report("Capture/100", medianMs([&] { encoder.encode(source.grabPrimaryMonitor()); }));
    report("Capture/50/stamp", medianMs([&] {
               const FrameView picture = scaler.scale(source.grabPrimaryMonitor(), half.width, half.height);
               painter.draw(picture, kStamp);
               encoder.encode(picture);
           }));
    return 0;
}
