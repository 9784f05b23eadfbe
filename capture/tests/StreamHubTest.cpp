// The live streams' channels: the work a viewer can cause, bounded by the viewer limit.
#include "StreamHub.h"

#include "AllocationFailures.h"
#include "Eventually.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace vexa {
namespace {

using testing::eventually;

HttpRequestInfo streamRequest(const std::string& scale, const std::string& method = "GET") {
    HttpRequestInfo request;
    request.method = method;
    request.document = "/stream";
    request.params = {"z=" + scale};
    return request;
}

/// Pictures held until opened; counts the pictures started and the workers made.
class HeldPictures {
public:
    FrameMaker maker() {
        return [this](WorkerContext&, const StreamSettings&) {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};
        };
    }
    WorkerFactory factory() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++workers_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_ || workersFree_; });
            return std::make_unique<WorkerContext>();
        };
    }
    /// Workers are made at once; pictures still wait.
    void freeWorkers() {
        const std::lock_guard lock(mutex_);
        workersFree_ = true;
        changed_.notify_all();
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void waitForPictures(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    void waitForWorkers(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return workers_ >= count; });
    }
    int pictures() {
        const std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int workers_ = 0;
    bool workersFree_ = false;
    bool open_ = false;
};

TEST(StreamHub, ChannelThreadsNeverOutnumberTheViewerLimitEvenWhileViewersComeAndGo) {
    HeldPictures held;
    held.freeWorkers();
    StreamHub hub(held.factory(), 3, held.maker());
    // Three viewers of different sizes leave while their pictures are being made: their
    // threads still run until the pictures are done.
    for (int scale = 1; scale <= 3; ++scale) {
        StreamSource::Start start = hub.subscribe(streamRequest(std::to_string(scale)), [](auto) {});
        ASSERT_FALSE(start.refusal);
        held.waitForPictures(scale);
    }
    EXPECT_EQ(hub.viewerCount(), 0u);
    EXPECT_EQ(hub.threadCount(), 3u);
    // A fourth size would need a fourth thread: refused.
    const StreamSource::Start fourth = hub.subscribe(streamRequest("4"), [](auto) {});
    ASSERT_TRUE(fourth.refusal);
    EXPECT_EQ(fourth.refusal->ResponseNo, 503);
    EXPECT_EQ(hub.threadCount(), 3u);

    held.open();
    EXPECT_TRUE(eventually([&] { return hub.threadCount() == 0; }));
    EXPECT_FALSE(hub.subscribe(streamRequest("4"), [](auto) {}).refusal);
}

TEST(StreamHub, AViewerWhoLeavesBeforeThePictureStartsCostsNoPicture) {
    HeldPictures held; // the worker is held: the channel's thread has not started a picture yet
    StreamHub hub(held.factory(), 16, held.maker());
    {
        StreamSource::Start start = hub.subscribe(streamRequest("255"), [](auto) {});
        ASSERT_FALSE(start.refusal);
        held.waitForWorkers(1);
    } // the viewer leaves
    held.freeWorkers();
    EXPECT_TRUE(eventually([&] { return hub.threadCount() == 0; }));
    EXPECT_EQ(held.pictures(), 0);
    held.open();
}

TEST(StreamHub, AViewerWhoComesWhileTheLastOneIsLeavingTakesTheChannelUp) {
    HeldPictures held;
    held.freeWorkers();
    StreamHub hub(held.factory(), 16, held.maker());
    {
        StreamSource::Start first = hub.subscribe(streamRequest("50"), [](auto) {});
        held.waitForPictures(1);
    } // the first viewer leaves while its picture is under way

    std::atomic<int> parts{0};
    StreamSource::Start next =
        hub.subscribe(streamRequest("50"), [&](std::shared_ptr<const std::string> part) {
            if (part) {
                ++parts;
            }
        });
    ASSERT_FALSE(next.refusal);
    EXPECT_EQ(hub.threadCount(), 1u);
    held.open();
    EXPECT_TRUE(eventually([&] { return parts >= 2; }));
    EXPECT_EQ(hub.threadCount(), 1u);
}

TEST(StreamHub, TheHeadAnswerStartsNothing) {
    HeldPictures held;
    StreamHub hub(held.factory(), 1, held.maker());
    const struct {
        const char* scale;
        int status; // 0: the stream's headers
    } rows[] = {{"50", 0}, {"x", 500}};
    for (const auto& row : rows) {
        const StreamSource::Start start = hub.check(streamRequest(row.scale, "HEAD"));
        EXPECT_EQ(start.refusal ? start.refusal->ResponseNo : 0, row.status) << row.scale;
        EXPECT_FALSE(start.subscription);
        EXPECT_EQ(start.contentType.rfind("multipart/x-mixed-replace", 0), 0u);
    }
    EXPECT_EQ(hub.threadCount(), 0u);

    StreamSource::Start viewer = hub.subscribe(streamRequest("50"), [](auto) {});
    ASSERT_FALSE(viewer.refusal);
    const StreamSource::Start full = hub.check(streamRequest("50", "HEAD"));
    ASSERT_TRUE(full.refusal);
    EXPECT_EQ(full.refusal->ResponseNo, 503);
    held.open();
}

TEST(StreamHub, AViewerWhoseSubscriptionRunsOutOfMemoryLeavesNothingBehind) {
    HeldPictures held;
    held.freeWorkers();
    held.open();
    StreamHub hub(held.factory(), 2, held.maker());
    // Each allocation of a subscription fails in turn, of a fresh channel and of a running one;
    // with a limit of two viewers, any count left behind would refuse the last one.
    StreamSource::Start watching;
    for (const bool channelRuns : {false, true}) {
        for (std::size_t failAt = 1;; ++failAt) {
            SCOPED_TRACE(::testing::Message() << (channelRuns ? "running channel, " : "fresh channel, ")
                                              << "allocation " << failAt);
            std::optional<StreamSource::Start> start;
            testing::failAllocationAfter(failAt);
            try {
                start = hub.subscribe(streamRequest("50"), [](auto) {});
            } catch (const std::bad_alloc&) {
            }
            const bool failed = testing::allocationFailed();
            testing::failAllocationAfter(0);
            if (!failed) {
                ASSERT_TRUE(start && !start->refusal);
                EXPECT_EQ(hub.viewerCount(), channelRuns ? 2u : 1u);
                if (!channelRuns) {
                    watching = std::move(*start); // keeps the channel running for the second round
                }
                break;
            }
            EXPECT_FALSE(start);
            EXPECT_EQ(hub.viewerCount(), channelRuns ? 1u : 0u);
            EXPECT_TRUE(eventually([&] { return hub.threadCount() == (channelRuns ? 1u : 0u); }));
        }
    }
}

} // namespace
} // namespace vexa
