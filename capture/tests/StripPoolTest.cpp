// The pool that lends idle helper threads to the strips of one picture.
#include "StripPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace vexa {
namespace {

TEST(StripPool, RunsEveryStripOnceWhateverTheHelperCount) {
    for (const std::size_t helpers : {0u, 1u, 3u}) {
        StripPool pool(helpers);
        EXPECT_EQ(pool.coreCount(), helpers + 1);
        for (const std::size_t count : {0u, 1u, 2u, 7u, 64u}) {
            std::vector<std::atomic<int>> runs(count);
            pool.run(count, [&runs](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].load(), 1)
                    << "strip " << i << " of " << count << ", " << helpers << " helpers";
            }
        }
    }
}

TEST(StripPool, PictureRunsAloneOnItsOwnThreadWhileEveryHelperIsBusy) {
    StripPool pool(1);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t blocked = 0;
    bool release = false;
    std::set<std::thread::id> firstThreads;
    // The first picture holds its thread and the one helper until released.
    std::thread first([&] {
        pool.run(2, [&](std::size_t) {
            std::unique_lock lock(mutex);
            firstThreads.insert(std::this_thread::get_id());
            ++blocked;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    });
    bool helperBusy = false;
    {
        std::unique_lock lock(mutex);
        helperBusy = changed.wait_for(lock, std::chrono::seconds(30), [&] { return blocked == 2; });
    }
    std::set<std::thread::id> secondThreads;
    if (helperBusy) {
        pool.run(5, [&](std::size_t) {
            const std::lock_guard lock(mutex);
            secondThreads.insert(std::this_thread::get_id());
        });
    }
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    first.join();
    ASSERT_TRUE(helperBusy) << "the idle helper never took the first picture's second strip";
    EXPECT_EQ(secondThreads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(firstThreads.size(), 2u) << "the idle helper took a strip of the first picture";
}

TEST(StripPool, FirstFailurePassesToTheCallerAfterTheOtherStripsEnd) {
    StripPool pool(2);
    std::atomic<int> running{0};
    std::atomic<int> overlapAfterReturn{0};
    try {
        pool.run(16, [&](std::size_t i) {
            ++running;
            if (i == 3) {
                --running;
                throw std::runtime_error("strip 3");
            }
            std::this_thread::yield();
            --running;
        });
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "strip 3");
        overlapAfterReturn = running.load();
    }
    EXPECT_EQ(overlapAfterReturn.load(), 0) << "a strip was still running when run() returned";
    // The pool goes on working after a failure.
    std::atomic<int> done{0};
    pool.run(4, [&done](std::size_t) { ++done; });
    EXPECT_EQ(done.load(), 4);
}

/// Holds the calling thread to one core for as long as it lives, then gives it its cores back.
class HeldToCore {
public:
    explicit HeldToCore(int core) {
        CPU_ZERO(&before_);
        held_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        held_ = held_ && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~HeldToCore() { sched_setaffinity(0, sizeof before_, &before_); }
    HeldToCore(const HeldToCore&) = delete;
    HeldToCore& operator=(const HeldToCore&) = delete;
    bool held() const { return held_; }

private:
    cpu_set_t before_;
    bool held_ = false;
};

TEST(StripPool, HeldHelpersJoinOnlyPicturesFromOtherCores) {
    const std::shared_ptr<StripPool> pool = StripPool::onEveryCore();
    if (usableCoreCount() < 2) {
        EXPECT_EQ(pool->coreCount(), 1u);
        GTEST_SKIP() << "one usable core: no helpers";
    }
    EXPECT_EQ(pool->coreCount(), usableCoreCount());
    cpu_set_t cores;
    CPU_ZERO(&cores);
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    int callerCore = 0;
    while (!CPU_ISSET(callerCore, &cores)) {
        ++callerCore;
    }
    const HeldToCore held(callerCore);
    ASSERT_TRUE(held.held());
    const std::thread::id callerThread = std::this_thread::get_id();
    // Each picture's two strips wait for each other: the second can only be a helper's, and a
    // helper held to the caller's core would show that core.
    std::mutex mutex;
    std::condition_variable changed;
    for (int picture = 0; picture < 5; ++picture) {
        std::set<std::thread::id> threads;
        std::set<int> helperCores;
        bool met = true;
        pool->run(2, [&](std::size_t) {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            if (std::this_thread::get_id() != callerThread) {
                helperCores.insert(sched_getcpu());
            }
            changed.notify_all();
            met =
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return threads.size() == 2; }) && met;
        });
        ASSERT_TRUE(met) << "picture " << picture << ": no helper joined";
        EXPECT_EQ(helperCores.count(callerCore), 0u)
            << "picture " << picture << ": a helper on the caller's core";
    }
}

TEST(StripPool, UsableCoresAreAtLeastOne) { EXPECT_GE(usableCoreCount(), 1u); }

} // namespace
} // namespace vexa
