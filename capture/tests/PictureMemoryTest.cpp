// The memory larger pictures share while they are made, in turn, and the scratch a capturing
// thread keeps afterwards: the reservations alone, and pictures of real tools on fake screens.
#include "PictureMemory.h"

#include "CaptureTestSupport.h"
#include "Eventually.h"
#include "GrabGate.h"
#include "JpegDecode.h"
#include "Scaler.h"
#include "ScreenCapture.h"

#include <cstring>
#include <future>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::eventually;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLarge = 2 * kThreadPictureBytes;

/// A reservation of `bytes` on a thread of its own; ready once it holds them.
std::future<PictureMemory::Reservation> reserveApart(PictureMemory& memory, std::size_t bytes) {
    return std::async(std::launch::async, [&memory, bytes] { return memory.reserve(bytes); });
}

bool holds(std::future<PictureMemory::Reservation>& reservation) {
    return reservation.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(PictureMemory, PicturesWithinAThreadsOwnShareHoldNothingAndNeverWait) {
    PictureMemory memory(3 * kLarge);
    const PictureMemory::Reservation large = memory.reserve(3 * kLarge);
    const PictureMemory::Reservation small = memory.reserve(kThreadPictureBytes);
    EXPECT_EQ(small.bytes(), 0u);
    EXPECT_EQ(memory.reserved(), 3 * kLarge);
    EXPECT_EQ(memory.waiting(), 0u);
}

TEST(PictureMemory, ALargerPictureWaitsUntilItFitsAndLaterOnesWaitBehindIt) {
    PictureMemory memory(3 * kLarge);
    std::optional<PictureMemory::Reservation> first(memory.reserve(2 * kLarge));
    auto second = reserveApart(memory, 2 * kLarge);
    EXPECT_TRUE(eventually([&] { return memory.waiting() == 1; }));
    // This one would fit beside the first, but the second came before it.
    auto third = reserveApart(memory, kLarge);
    EXPECT_TRUE(eventually([&] { return memory.waiting() == 2; }));
    EXPECT_FALSE(holds(second));
    EXPECT_FALSE(holds(third));
    EXPECT_EQ(memory.reserved(), 2 * kLarge);

    first.reset();
    const PictureMemory::Reservation secondHeld = second.get();
    const PictureMemory::Reservation thirdHeld = third.get();
    EXPECT_EQ(secondHeld.bytes() + thirdHeld.bytes(), 3 * kLarge);
    EXPECT_EQ(memory.reserved(), 3 * kLarge);
}

TEST(PictureMemory, APictureLargerThanAllOfItIsMadeAloneAndEveryReservationIsGivenBack) {
    PictureMemory memory(3 * kLarge);
    {
        std::optional<PictureMemory::Reservation> other(memory.reserve(kLarge));
        auto huge = reserveApart(memory, 5 * kLarge);
        EXPECT_TRUE(eventually([&] { return memory.waiting() == 1; }));
        EXPECT_FALSE(holds(huge));
        other.reset();
        std::optional<PictureMemory::Reservation> alone(huge.get());
        EXPECT_EQ(memory.reserved(), 5 * kLarge);
        // Nothing larger fits beside it, however little.
        auto next = reserveApart(memory, kLarge);
        EXPECT_TRUE(eventually([&] { return memory.waiting() == 1; }));
        EXPECT_FALSE(holds(next));
        alone.reset();
        EXPECT_EQ(next.get().bytes(), kLarge);
    }
    EXPECT_EQ(memory.reserved(), 0u);
    EXPECT_EQ(memory.waiting(), 0u);
}

TEST(PictureMemory, WorkingMemoryCountsTheScaledPixelsTheHalvingsAndTheStream) {
    struct Row {
        PictureSize screen;
        PictureSize picture;
        std::uint8_t scale;
        std::size_t bytes;
    };
    const Row rows[] = {
        {{1920, 1080}, {1920, 1080}, 100, 1920u * 1080 * kStreamBytesPerPixel}, // the grabbed frame itself
        {{1920, 1080}, {4896, 2754}, 255, 4896u * 2754 * (4 + kStreamBytesPerPixel)},
        {{1920, 1080}, {1440, 810}, 75, 1440u * 810 * (4 + kStreamBytesPerPixel)}, // no halving
        {{1920, 1080}, {960, 540}, 50, 960u * 540 * (4 + kStreamBytesPerPixel) + 1920u * 1080 * 4 / 3},
        {{1920, 1080}, {0, 0}, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pictureWorkingBytes(row.screen, row.picture, row.scale), row.bytes)
            << row.picture.width << "x" << row.picture.height;
    }
    EXPECT_GT(pictureWorkingBytes({1920, 1080}, {4896, 2754}, 255), kThreadPictureBytes);
    EXPECT_LE(pictureWorkingBytes({1920, 1080}, {1920, 1080}, 100), kThreadPictureBytes);
}

TEST(PictureScaler, KeepsAtMostWhatItIsToldLargestBlockFirst) {
    std::vector<std::uint8_t> pixels(std::size_t{800} * 600 * 4, 0x40);
    const FrameView source{pixels.data(), 800, 600, 800 * 4};
    PictureScaler scaler;
    scaler.scale(source, 200, 150); // two halvings: blocks of 400x300 and 200x150
    scaler.scale(source, 2040, 1530);
    ASSERT_GT(scaler.keptBytes(), std::size_t{2040} * 1530 * 4);
    scaler.keepAtMost(kMiB);
    EXPECT_EQ(scaler.keptBytes(), std::size_t{400} * 300 * 4 + std::size_t{200} * 150 * 4)
        << "the enlargement's block went, the halvings stayed";
    scaler.keepAtMost(0);
    EXPECT_EQ(scaler.keptBytes(), 0u);
    const FrameView again = scaler.scale(source, 2040, 1530);
    PictureScaler fresh;
    const FrameView expected = fresh.scale(source, 2040, 1530);
    EXPECT_EQ(std::memcmp(again.pixels, expected.pixels, std::size_t{2040} * 1530 * 4), 0)
        << "a scaler that gave its memory back scales as a new one";
}

std::unique_ptr<CaptureWorker> workerOn(int width, int height, const std::shared_ptr<PictureMemory>& memory,
                                        LocalClock clock = testing::fixedLocalTime) {
    return std::make_unique<CaptureWorker>(std::make_unique<testing::FakeScreenSource>(width, height),
                                           testing::testPictureTools(), StampSeparators{}, std::move(clock),
                                           nullptr, memory);
}

std::vector<std::uint8_t> capture(CaptureWorker& worker, std::uint8_t scale) {
    TScreenCapture picture(worker);
    picture.SetScale(scale);
    picture.ShowTime = true;
    return picture.Capture();
}

TEST(TScreenCapture, LargerPicturesOfSeveralWorkersAreMadeInTurnWhileSmallOnesGoOn) {
    // Room for one 800x600 picture at 255 % (2040x1530), not two.
    const std::size_t oneLarge = pictureWorkingBytes({800, 600}, {2040, 1530}, 255);
    ASSERT_GT(oneLarge, kThreadPictureBytes);
    const auto memory = std::make_shared<PictureMemory>(oneLarge + oneLarge / 2);
    // The stamp asks for the time after the picture's memory was reserved: a clock that waits at
    // the gate holds the picture being made.
    testing::GrabGate held;
    const auto first = workerOn(800, 600, memory, [&held] {
        held.passThrough();
        return testing::fixedLocalTime();
    });
    const auto second = workerOn(800, 600, memory);
    const auto small = workerOn(800, 600, memory);

    auto firstPicture = std::async(std::launch::async, [&] { return capture(*first, 255); });
    held.waitForGrabs(1);
    EXPECT_EQ(memory->reserved(), oneLarge);
    auto secondPicture = std::async(std::launch::async, [&] { return capture(*second, 255); });
    EXPECT_TRUE(eventually([&] { return memory->waiting() == 1; }));
    EXPECT_EQ(testing::decodeJpeg(capture(*small, 50)).width, 400) << "a small picture does not wait";
    EXPECT_EQ(secondPicture.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    held.open();
    EXPECT_EQ(testing::decodeJpeg(firstPicture.get()).width, 2040);
    EXPECT_EQ(testing::decodeJpeg(secondPicture.get()).width, 2040);
    EXPECT_EQ(memory->reserved(), 0u);
}

} // namespace
} // namespace vexa
