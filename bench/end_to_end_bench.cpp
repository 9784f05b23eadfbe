// What a /capture?t costs end to end (connection, picture, transfer) from a real vexa-server
// against the one-thread floor (grab, the reduction where one is asked for, one-piece encode)
// measured on the same screen content in the same run, on a 1920x1080 and a 3840x2160 virtual
// screen showing a desktop picture. Before each floor picture and before each request the screen
// changes in one of three ways: not at all (a dashboard), a 640x480 area repainted (a video, a
// window's content), or all of it scrolled by 24 rows. The figures are medians over the
// iterations (capture_ms, floor_ms, and x_floor their ratio; first_byte_ms is the part of
// capture_ms until the answer's first byte came). Before the timed pictures, a few of each are
// made untimed: the first picture of a size costs the memory it touches for the first time.
//
//   VEXA_SERVER           the vexa-server to measure (default: the one built beside this program)
//   VEXA_BASELINE_SERVER  another vexa-server measured in the same run, for comparison (optional)
//   VEXA_SERVER_CPUS      the cores the servers run on (taskset -c's list; default: this program's)
#include "JpegEncoder.h"
#include "PictureFetch.h"
#include "PictureSize.h"
#include "Scaler.h"
#include "ScreenChanges.h"
#include "ServerProcess.h"
#include "X11ScreenSource.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using vexa::bench::Change;

/// Untimed pictures of each kind before the timed ones: more than the server has capturing
/// threads, so that each has grabbed and encoded that size once.
constexpr int kWarmUpPictures = 8;

std::string environment(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value == nullptr ? otherwise : std::string(value);
}

/// `program` on `display`, under taskset when VEXA_SERVER_CPUS names cores.
std::unique_ptr<vexa::testing::ServerProcess> startServer(const std::string& program,
                                                          const std::string& display) {
    const std::string cpus = environment("VEXA_SERVER_CPUS", "");
    if (cpus.empty()) {
        return std::make_unique<vexa::testing::ServerProcess>(program, display);
    }
    return std::make_unique<vexa::testing::ServerProcess>(
        "/usr/bin/taskset", display, std::vector<std::string>{"-c", cpus, program, "--port", "0"});
}

/// A virtual screen with its painter and the servers that capture it.
struct Screen {
    Screen(int width, int height, const std::string& server, const std::string& baseline)
        : xvfb{vexa::testing::XvfbServer::Options{width, height, 24, true}}, changes(xvfb) {
        servers[0] = startServer(server, xvfb.displayName());
        if (!baseline.empty()) {
            servers[1] = startServer(baseline, xvfb.displayName());
        }
    }

    void change(Change change) { changes.change(change); }

    vexa::testing::XvfbServer xvfb;
    vexa::bench::ScreenChanges changes;
    std::unique_ptr<vexa::testing::ServerProcess> servers[2];
};

struct Shared {
    Shared(const std::string& server, const std::string& baseline)
        : fullHd(1920, 1080, server, baseline), ultraHd(3840, 2160, server, baseline) {}
    Screen fullHd;
    Screen ultraHd;
    Screen& byHeight(std::int64_t height) { return height == 1080 ? fullHd : ultraHd; }
};

Shared* shared = nullptr;

/// One floor picture on this thread; the scaler keeps its memory as a capturing thread does.
struct FloorPicture {
    FloorPicture(const Screen& on, std::uint8_t scalePercent)
        : source(on.xvfb.displayName()), scale(scalePercent) {}
    double seconds() {
        const Clock::time_point start = Clock::now();
        vexa::FrameView picture = source.grabPrimaryMonitor();
        if (scale != 100) {
            const vexa::PictureSize size = vexa::scaledPictureSize({picture.width, picture.height}, scale);
            picture = scaler.scale(picture, size.width, size.height);
        }
        benchmark::DoNotOptimize(vexa::encodeJpeg(picture).data());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    vexa::X11ScreenSource source;
    vexa::PictureScaler scaler;
    std::uint8_t scale;
};

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

/// Arguments: screen height (1080 or 2160), scale in percent, the change (Change), the server
/// (0: VEXA_SERVER, 1: VEXA_BASELINE_SERVER).
void CaptureEndToEndAgainstFloor(benchmark::State& state) {
    Screen& on = shared->byHeight(state.range(0));
    const auto scale = static_cast<std::uint8_t>(state.range(1));
    const auto change = static_cast<Change>(state.range(2));
    const auto& server = on.servers[state.range(3)];
    if (!server) {
        state.SkipWithError("no VEXA_BASELINE_SERVER");
        return;
    }
    const std::string target = scale == 100 ? "/capture?t" : "/capture?z=" + std::to_string(scale) + "&t";
    FloorPicture floor(on, scale);
    vexa::bench::PictureFetch client(server->port());
    for (int i = 0; i < kWarmUpPictures; ++i) {
        on.change(change);
        floor.seconds();
        on.change(change);
        client.get(target);
    }
    std::vector<double> floorSeconds;
    std::vector<double> captureSeconds;
    std::vector<double> firstByteSeconds;
    double bytes = 0;
    for (auto _ : state) {
        on.change(change);
        floorSeconds.push_back(floor.seconds());
        on.change(change);
        const vexa::bench::Fetched answer = client.get(target);
        if (answer.statusLine != "HTTP/1.1 200 OK") {
            state.SkipWithError(("the server answered " + answer.statusLine).c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(answer.whole).count();
        bytes += static_cast<double>(answer.bodyBytes);
        captureSeconds.push_back(seconds);
        firstByteSeconds.push_back(std::chrono::duration<double>(answer.firstByte).count());
        state.SetIterationTime(seconds);
    }
    // Medians: on a shared machine a few requests wait for a core far longer than the rest.
    const double floorMedian = median(floorSeconds);
    const double captureMedian = median(captureSeconds);
    state.counters["floor_ms"] = 1000 * floorMedian;
    state.counters["capture_ms"] = 1000 * captureMedian;
    state.counters["first_byte_ms"] = 1000 * median(firstByteSeconds);
    state.counters["x_floor"] = captureMedian / floorMedian;
    state.counters["jpeg_kb"] = bytes / static_cast<double>(state.iterations()) / 1024;
}

} // namespace

BENCHMARK(CaptureEndToEndAgainstFloor)
    ->ArgNames({"height", "z", "change", "server"})
    ->ArgsProduct({{1080, 2160}, {100, 50}, {0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv); // renders the desktop picture
    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    Shared screens(environment("VEXA_SERVER", (here.parent_path() / "app" / "vexa-server").string()),
                   environment("VEXA_BASELINE_SERVER", ""));
    shared = &screens;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
