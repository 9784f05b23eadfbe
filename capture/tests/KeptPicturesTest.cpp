// The kept pictures' bounds: a few sizes, least recently used dropped, a memory limit, one
// capture per size at a time, and idle sizes dropped by the store's own thread.
#include "KeptPictures.h"

#include "Eventually.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

/// Leases a size and leaves `bytes` of pixels in its picture.
void keep(KeptPictures& store, int width, int height, std::size_t bytes = 100) {
    const KeptPictures::Lease lease = store.lease(width, height);
    ASSERT_NE(lease.picture(), nullptr) << width << "x" << height;
    lease.picture()->pixels.resize(bytes);
    lease.picture()->pixels.shrink_to_fit();
}

TEST(KeptPictures, ASizeIsKeptAndLeasedAgainWithWhatItHeld) {
    KeptPictures store;
    keep(store, 640, 480, 1234);
    EXPECT_EQ(store.sizeCount(), 1u);
    EXPECT_EQ(store.bytes(), 1234u);
    const KeptPictures::Lease again = store.lease(640, 480);
    ASSERT_NE(again.picture(), nullptr);
    EXPECT_EQ(again.picture()->pixels.size(), 1234u);
}

TEST(KeptPictures, LeastRecentlyUsedSizesGoBeyondTheLimit) {
    KeptPictures store(KeptPictures::Limits{3, kKeptPictureBytes, kKeptPictureIdleLimit});
    keep(store, 1, 1);
    keep(store, 2, 2);
    keep(store, 3, 3);
    keep(store, 1, 1); // used again: 2x2 is now the oldest
    keep(store, 4, 4);
    EXPECT_EQ(store.sizeCount(), 3u);
    EXPECT_EQ(store.lease(1, 1).picture()->pixels.size(), 100u);
    EXPECT_TRUE(store.lease(2, 2).picture()->pixels.empty()) << "2x2 was dropped; a new one is empty";
}

TEST(KeptPictures, MemoryLimitDropsOldSizesAndRefusesSizesLargerThanItAlone) {
    KeptPictures store(KeptPictures::Limits{8, 1000, kKeptPictureIdleLimit});
    keep(store, 1, 1, 600);
    keep(store, 2, 2, 600);
    EXPECT_EQ(store.sizeCount(), 1u);
    EXPECT_EQ(store.bytes(), 600u);
    EXPECT_EQ(store.lease(16, 16).picture(), nullptr) << "16x16x4 bytes of pixels are over the limit";
    EXPECT_EQ(store.lease(0, 10).picture(), nullptr);
}

TEST(KeptPictures, ASizeHeldByOneCaptureIsNotLentToAnother) {
    KeptPictures store;
    {
        const KeptPictures::Lease first = store.lease(800, 600);
        ASSERT_NE(first.picture(), nullptr);
        EXPECT_EQ(store.lease(800, 600).picture(), nullptr);
        EXPECT_NE(store.lease(600, 800).picture(), nullptr);
    }
    EXPECT_NE(store.lease(800, 600).picture(), nullptr) << "given back when the lease ended";
}

TEST(KeptPictures, HeldSizesOutlastTheLimits) {
    KeptPictures store(KeptPictures::Limits{1, kKeptPictureBytes, std::chrono::milliseconds(1)});
    const KeptPictures::Lease held = store.lease(5, 5);
    keep(store, 6, 6);
    ASSERT_NE(held.picture(), nullptr);
    held.picture()->pixels.assign(10, 7);
    EXPECT_TRUE(testing::eventually([&] { return store.sizeCount() == 1; })) << "6x6 dropped, 5x5 held";
    EXPECT_EQ(held.picture()->pixels.size(), 10u);
}

TEST(KeptPictures, ASizeNobodyAsksForIsDroppedAfterTheIdleLimit) {
    KeptPictures store(
        KeptPictures::Limits{kKeptPictureSizes, kKeptPictureBytes, std::chrono::milliseconds(50)});
    keep(store, 1920, 1080, 4096);
    EXPECT_TRUE(testing::eventually([&] { return store.sizeCount() == 0 && store.bytes() == 0; }));
}

} // namespace
} // namespace vexa
