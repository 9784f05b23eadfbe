// The Wayland back end's cost per capture at 1920x1080 against the X11 back end's: the newest
// frame of the kept screen cast copied out and encoded, beside an X11 grab and encode of the
// same desktop picture; and, for comparison, what a new portal session per request would cost.
#include "JpegEncoder.h"
#include "PortalScreenSource.h"
#include "PortalTestDesktop.h"
#include "Wallpaper.h"
#include "X11ScreenSource.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

vexa::testing::BgrxPicture* wallpaper = nullptr;

vexa::testing::CastPicture castPicture() {
    return vexa::testing::CastPicture{kWidth, kHeight, wallpaper->pixels, 0};
}

void setPixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

/// X11: MIT-SHM grab of the primary monitor, then JPEG.
void X11GrabToJpeg(benchmark::State& state) {
    vexa::testing::XvfbServer xvfb{vexa::testing::XvfbServer::Options{kWidth, kHeight, 24, true}};
    vexa::testing::showOnRootWindow(xvfb.displayName(), *wallpaper);
    vexa::X11ScreenSource source(xvfb.displayName());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vexa::encodeJpeg(source.grabPrimaryMonitor()).data());
    }
    setPixels(state);
}

/// Wayland: the newest frame of the kept stream copied out under its lock, then JPEG.
void PortalNewestFrameToJpeg(benchmark::State& state) {
    vexa::testing::PortalTestDesktop desktop(castPicture());
    auto cast = std::make_shared<vexa::PortalScreenCast>(vexa::PortalScreenCast::Options{
        std::chrono::seconds(20), desktop.stateFolder() / "token", {}, "", {}});
    vexa::PortalScreenSource source(cast);
    source.grabPrimaryMonitor(); // session, consent and first frame: outside the timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(vexa::encodeJpeg(source.grabPrimaryMonitor()).data());
    }
    state.counters["sessions"] = cast->sessionsOpened();
    setPixels(state);
}

/// What serving each request from a new session would cost: open, wait for the first frame.
void PortalNewSessionPerRequest(benchmark::State& state) {
    vexa::testing::PortalTestDesktop desktop(castPicture());
    for (auto _ : state) {
        auto cast = std::make_shared<vexa::PortalScreenCast>(vexa::PortalScreenCast::Options{
            std::chrono::seconds(20), desktop.stateFolder() / "token", {}, "", {}});
        vexa::PortalScreenSource source(cast);
        benchmark::DoNotOptimize(source.grabPrimaryMonitor().pixels);
    }
}

} // namespace

BENCHMARK(X11GrabToJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(PortalNewestFrameToJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(PortalNewSessionPerRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv); // renders the desktop picture
    vexa::testing::BgrxPicture picture = vexa::testing::desktopWallpaper(kWidth, kHeight);
    wallpaper = &picture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
