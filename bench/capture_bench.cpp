// In-process cost of one capture on a 1920x1080 virtual screen showing a desktop picture:
// each step alone, the whole TScreenCapture::Capture, and the floor it is measured against
// (grab and encode only, with the same reduction at 50 %, all on one thread). The captures use
// the strip pool as the server does; the *AgainstFloor benchmarks alternate a floor picture and
// one capture (or two captures made at once by two clients) in every iteration, on 1920x1080
// and on 3840x2160, so that both see the same load on the machine.
#include "CaptureWorker.h"
#include "JpegEncoder.h"
#include "JpegStrips.h"
#include "KeptPictures.h"
#include "PictureSize.h"
#include "ScreenCapture.h"
#include "ScreenChanges.h"
#include "SoftwarePictureTools.h"
#include "StampFont.h"
#include "StripPool.h"
#include "Wallpaper.h"
#include "X11ScreenSource.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

/// A virtual screen showing the desktop picture.
struct Screen {
    Screen(int width, int height)
        : xvfb{vexa::testing::XvfbServer::Options{width, height, 24, true}}, changes(xvfb) {}
    vexa::testing::XvfbServer xvfb;
    vexa::bench::ScreenChanges changes;
};

/// What every benchmark shares, started once: the two screens, the stamp font and the strip
/// pool the server would make (a helper held to each usable core).
struct Shared {
    Screen fullHd{kWidth, kHeight};
    Screen ultraHd{2 * kWidth, 2 * kHeight};
    vexa::StampFont font{vexa::stampFontChoiceForLocale("C"), vexa::pixelHeightForPoints(8, 96), "/:"};
    std::shared_ptr<vexa::StripPool> strips = vexa::StripPool::onEveryCore();
    std::shared_ptr<vexa::KeptPictures> kept = std::make_shared<vexa::KeptPictures>();

    Screen& byHeight(std::int64_t height) { return height == kHeight ? fullHd : ultraHd; }
};

Shared* shared = nullptr;
using Clock = std::chrono::steady_clock;
Screen* screen = nullptr; // the 1920x1080 one

/// A capture worker on `on` with the strip pool, keeping pictures where `keeping` says; with
/// `inStrips` false, one that makes every picture on its own thread and keeps none.
std::unique_ptr<vexa::CaptureWorker> makeWorker(const Screen& on = *screen, bool inStrips = true,
                                                bool keeping = true) {
    return std::make_unique<vexa::CaptureWorker>(
        std::make_unique<vexa::X11ScreenSource>(on.xvfb.displayName()),
        std::make_unique<vexa::SoftwarePictureTools>(shared->font, inStrips ? shared->strips : nullptr,
                                                     inStrips && keeping ? shared->kept : nullptr),
        vexa::StampSeparators{});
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
        shared->font.draw(frame.view, "2026/12/14 13:05:09");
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

/// The same encode cut into strips on the shared pool, as the captures make it.
void EncodeInStrips(benchmark::State& state) {
    const PreparedFrame frame;
    const int stripRows = vexa::jpegStripRows(kWidth, kHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vexa::encodeJpegInStrips(frame.view, stripRows,
                                     [](std::size_t count, const std::function<void(std::size_t)>& strip) {
                                         shared->strips->run(count, strip);
                                     })
                .data());
    }
    state.counters["strip_rows"] = stripRows;
    setPixels(state, kWidth, kHeight);
}

/// The choice of the strip height: every strip of 1920x1080 encoded on this thread, in strips of
/// the argument's rows (0: one piece), with the stream's size and a stamp's strip alone.
void StripHeight(benchmark::State& state) {
    const PreparedFrame frame;
    const int rows = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = vexa::encodeJpegInStrips(frame.view, rows, vexa::runStripsInOrder).size();
    }
    const vexa::FrameView stampStrip{frame.view.pixels, kWidth, rows == 0 ? kHeight : rows,
                                     frame.view.strideBytes};
    const auto start = Clock::now();
    constexpr int kStampRepeats = 20;
    for (int i = 0; i < kStampRepeats; ++i) {
        benchmark::DoNotOptimize(vexa::encodeJpegWithRestarts(stampStrip, 0).data());
    }
    state.counters["stamp_strip_ms"] =
        1000 * std::chrono::duration<double>(Clock::now() - start).count() / kStampRepeats;
    state.counters["jpeg_kb"] = static_cast<double>(bytes) / 1024;
    setPixels(state, kWidth, kHeight);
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

/// One floor picture: grab, the reduction where one is asked for, the one-piece encode, all on
/// this thread. The scaler keeps its memory as the floor's caller keeps it.
struct FloorPicture {
    FloorPicture(const Screen& on, int scalePercent)
        : source(on.xvfb.displayName()), scale(static_cast<std::uint8_t>(scalePercent)) {}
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

/// Untimed pictures before the timed ones: the first picture of a size costs the memory it
/// touches for the first time.
constexpr int kWarmUpPictures = 8;

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> captureOnce(vexa::CaptureWorker& worker, int scalePercent) {
    vexa::TScreenCapture capture(worker);
    capture.SetScale(static_cast<std::uint8_t>(scalePercent));
    return capture.Capture();
}

/// /capture's whole work (grab, scale, encode the strips that changed) against the floor,
/// alternating, the screen changed before each; medians. Arguments: screen height (1080 or 2160), scale in
/// percent, the change (vexa::bench::Change), 1 to keep pictures (0: every strip encoded).
void CaptureAgainstFloor(benchmark::State& state) {
    Screen& on = shared->byHeight(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    const auto change = static_cast<vexa::bench::Change>(state.range(2));
    FloorPicture floor(on, scale);
    const auto worker = makeWorker(on, true, state.range(3) != 0);
    for (int i = 0; i < kWarmUpPictures; ++i) {
        on.changes.change(change);
        floor.seconds();
        on.changes.change(change);
        captureOnce(*worker, scale);
    }
    std::vector<double> floorSeconds;
    std::vector<double> captureSeconds;
    for (auto _ : state) {
        on.changes.change(change);
        floorSeconds.push_back(floor.seconds());
        on.changes.change(change);
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(captureOnce(*worker, scale).data());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        captureSeconds.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    // Medians: on a shared machine a few pictures wait for a core far longer than the rest.
    const double floorMedian = median(floorSeconds);
    const double captureMedian = median(captureSeconds);
    state.counters["floor_ms"] = 1000 * floorMedian;
    state.counters["capture_ms"] = 1000 * captureMedian;
    state.counters["x_floor"] = captureMedian / floorMedian;
    state.counters["cores"] = static_cast<double>(shared->strips->coreCount());
}

/// A second client on a thread of its own, making one picture (`picture`) each time it is asked, as
/// a second connection's request runs on the server's second capture thread.
class SecondClient {
public:
    explicit SecondClient(std::function<void()> picture) : picture_(std::move(picture)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~SecondClient() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    SecondClient(const SecondClient&) = delete;
    SecondClient& operator=(const SecondClient&) = delete;

    void start() {
        const std::lock_guard lock(mutex_);
        ++asked_;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return made_ == asked_; });
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || made_ < asked_; });
            if (stopping_) {
                return;
            }
            lock.unlock();
            picture_();
            lock.lock();
            ++made_;
            changed_.notify_all();
        }
    }

    std::function<void()> picture_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t asked_ = 0;
    std::uint64_t made_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

/// Two pictures made at once by `pair` against one floor picture, alternating: pictures per floor
/// time.
void pairAgainstFloor(benchmark::State& state, FloorPicture& floor, const std::function<void()>& pair) {
    double floorSeconds = 0;
    double pairSeconds = 0;
    for (auto _ : state) {
        floorSeconds += floor.seconds();
        const Clock::time_point start = Clock::now();
        pair();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        pairSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = 1000 * floorSeconds / n;
    state.counters["pair_ms"] = 1000 * pairSeconds / n;
    state.counters["pictures_per_floor"] = 2 * floorSeconds / pairSeconds;
}

/// Two clients' captures made at once against the floor. Arguments as CaptureAgainstFloor, then 1
/// for pictures in strips, 0 for one piece (as before the strips, for comparison).
void TwoClientsAgainstFloor(benchmark::State& state) {
    Screen& on = shared->byHeight(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    const bool inStrips = state.range(2) != 0;
    FloorPicture floor(on, scale);
    const auto worker = makeWorker(on, inStrips, false);
    const auto otherWorker = makeWorker(on, inStrips, false);
    SecondClient second([&] { benchmark::DoNotOptimize(captureOnce(*otherWorker, scale).data()); });
    pairAgainstFloor(state, floor, [&] {
        second.start();
        benchmark::DoNotOptimize(captureOnce(*worker, scale).data());
        second.wait();
    });
    state.counters["cores"] = static_cast<double>(shared->strips->coreCount());
}

/// The most two clients can get: two floor pictures made at once on two threads (no strips,
/// nothing shared but the X server) against one floor alone.
void TwoFloorsAgainstFloor(benchmark::State& state) {
    Screen& on = shared->byHeight(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    FloorPicture floor(on, scale);
    FloorPicture other(on, scale);
    SecondClient second([&other] { other.seconds(); });
    pairAgainstFloor(state, floor, [&] {
        second.start();
        floor.seconds();
        second.wait();
    });
}

} // namespace

BENCHMARK(Grab)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaleTo50)->Unit(benchmark::kMillisecond);
BENCHMARK(Stamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(Encode)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeInStrips)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StripHeight)->Arg(0)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(Capture)->Args({100, 0})->Args({50, 0})->Args({100, 1})->Args({50, 1})->Unit(
    benchmark::kMillisecond);
// Two capturing threads at once, each with its own worker, as the server's pool runs them.
BENCHMARK(Capture)->Args({100, 0})->Args({50, 0})->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(CaptureAgainstFloor)
    ->ArgNames({"height", "z", "change", "keeping"})
    ->ArgsProduct({{kHeight, 2 * kHeight}, {100, 50}, {0, 1, 2}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TwoFloorsAgainstFloor)
    ->ArgsProduct({{kHeight, 2 * kHeight}, {100, 50}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TwoClientsAgainstFloor)
    ->ArgsProduct({{kHeight, 2 * kHeight}, {100, 50}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv); // renders the desktop picture
    Shared screens;
    shared = &screens;
    screen = &screens.fullHd;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
