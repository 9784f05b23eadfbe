// In-process cost of one capture on a 1920x1080 virtual screen showing a desktop picture:
// each step alone, the whole TScreenCapture::Capture, and the floor it is measured against
// (grab and encode only, with the same reduction at 50 %).
#include "CaptureWorker.h"
#include "JpegEncoder.h"
#include "PictureSize.h"
#include "ScreenCapture.h"
#include "SoftwarePictureTools.h"
#include "StampFont.h"
#include "Wallpaper.h"
#include "X11ScreenSource.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

/// The screen every benchmark captures, started once.
struct Screen {
    Screen() {
        vexa::testing::showOnRootWindow(xvfb.displayName(), vexa::testing::desktopWallpaper(kWidth, kHeight));
    }
    vexa::testing::XvfbServer xvfb{vexa::testing::XvfbServer::Options{kWidth, kHeight, 24, true}};
    vexa::StampFont font{vexa::stampFontChoiceForLocale("C"), vexa::pixelHeightForPoints(8, 96), "/:"};
};

Screen* screen = nullptr;

std::unique_ptr<vexa::CaptureWorker> makeWorker() {
    return std::make_unique<vexa::CaptureWorker>(
        std::make_unique<vexa::X11ScreenSource>(screen->xvfb.displayName()),
        std::make_unique<vexa::SoftwarePictureTools>(screen->font), vexa::StampSeparators{});
}

/// A copy of one grabbed frame, for the steps that do not grab.
struct PreparedFrame {
    PreparedFrame() {
        vexa::X11ScreenSource source(screen->xvfb.displayName());
        const vexa::FrameView frame = source.grabPrimaryMonitor();
        pixels.assign(frame.pixels, frame.pixels + frame.strideBytes * frame.height);
        view = vexa::FrameView{pixels.data(), frame.width, frame.height, frame.strideBytes};
    }
    std::vector<std::uint8_t> pixels;
    vexa::FrameView view;
};

void setPixels(benchmark::State& state, int width, int height) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width) * height);
}

void Grab(benchmark::State& state) {
    vexa::X11ScreenSource source(screen->xvfb.displayName());
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.grabPrimaryMonitor().pixels);
    }
    state.counters["shm"] = source.usesSharedMemory();
    setPixels(state, kWidth, kHeight);
}

void ScaleTo50(benchmark::State& state) {
    const PreparedFrame frame;
    vexa::PictureScaler scaler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scaler.scale(frame.view, kWidth / 2, kHeight / 2).pixels);
    }
    setPixels(state, kWidth, kHeight);
}

void Stamp(benchmark::State& state) {
    PreparedFrame frame;
    for (auto _ : state) {
        screen->font.draw(frame.view, "2026/12/14 13:05:09");
        benchmark::ClobberMemory();
    }
}

void Encode(benchmark::State& state) {
    const PreparedFrame frame;
    const vexa::PictureSize size =
        vexa::scaledPictureSize({kWidth, kHeight}, static_cast<std::uint8_t>(state.range(0)));
    vexa::PictureScaler scaler;
    const vexa::FrameView picture =
        state.range(0) == 100 ? frame.view : scaler.scale(frame.view, size.width, size.height);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vexa::encodeJpeg(picture).data());
    }
    setPixels(state, size.width, size.height);
}

/// The floor: grab, the reduction where one is asked for, encode; nothing else.
void Floor(benchmark::State& state) {
    vexa::X11ScreenSource source(screen->xvfb.displayName());
    vexa::PictureScaler scaler;
    const int scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        vexa::FrameView picture = source.grabPrimaryMonitor();
        if (scale != 100) {
            picture = scaler.scale(picture, kWidth * scale / 100, kHeight * scale / 100);
        }
        benchmark::DoNotOptimize(vexa::encodeJpeg(picture).data());
    }
    setPixels(state, kWidth, kHeight);
}

void Capture(benchmark::State& state) {
    const auto worker = makeWorker();
    for (auto _ : state) {
        vexa::TScreenCapture capture(*worker);
        capture.SetScale(static_cast<std::uint8_t>(state.range(0)));
        capture.ShowDate = state.range(1) != 0;
        capture.ShowTime = state.range(1) != 0;
        benchmark::DoNotOptimize(capture.Capture().data());
    }
    setPixels(state, kWidth, kHeight);
}

} // namespace

BENCHMARK(Grab)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaleTo50)->Unit(benchmark::kMillisecond);
BENCHMARK(Stamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(Encode)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(Capture)->Args({100, 0})->Args({50, 0})->Args({100, 1})->Args({50, 1})->Unit(
    benchmark::kMillisecond);
// Two capturing threads at once, each with its own worker, as the server's pool runs them.
BENCHMARK(Capture)->Args({100, 0})->Args({50, 0})->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv); // renders the desktop picture
    Screen shared;
    screen = &shared;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
