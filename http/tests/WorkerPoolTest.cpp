// The worker pool's threads and contexts, and what the server makes of their start failures.
#include "WorkerPool.h"

#include "HttpServer.h"
#include "ServiceError.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <new>
#include <system_error>

namespace vexa {
namespace {

/// Counts the contexts alive, so a test sees every started thread made and released its own.
struct CountedContext final : WorkerContext {
    explicit CountedContext(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~CountedContext() override { --alive_; }
    std::thread::id owner = std::this_thread::get_id();

private:
    std::atomic<int>& alive_;
};

TEST(WorkerPool, RunsJobsOnTheContextOfTheThreadThatMadeIt) {
    std::atomic<int> alive{0};
    {
        WorkerPool pool(3, [&] { return std::make_unique<CountedContext>(alive); });
        EXPECT_EQ(alive, 3) << "every context is made before the pool is ready";
        std::promise<bool> ownContext;
        pool.post([&](WorkerContext& context) {
            ownContext.set_value(static_cast<CountedContext&>(context).owner == std::this_thread::get_id());
        });
        EXPECT_TRUE(ownContext.get_future().get());
        EXPECT_TRUE(pool.stop(std::chrono::seconds(30)));
    }
    EXPECT_EQ(alive, 0);
}

TEST(WorkerPool, AJobThatThrowsEndsThereAndItsThreadGoesOn) {
    std::atomic<int> alive{0};
    WorkerPool pool(1, [&] { return std::make_unique<CountedContext>(alive); });
    pool.post([](WorkerContext&) { throw std::bad_alloc(); });
    pool.post([](WorkerContext&) { throw 15; });
    std::promise<void> ran;
    pool.post([&](WorkerContext&) { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(pool.stop(std::chrono::seconds(30)));
}

/// Starts threads normally until `failAt` threads have been started, then fails as a system out of
/// threads does.
ThreadStarter failingStarter(int failAt, int& started) {
    return [failAt, &started](std::function<void()> body) {
        if (started == failAt) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        ++started;
        return std::thread(std::move(body));
    };
}

TEST(WorkerPool, StartFailuresStopWhatStartedAndPassTheErrorOn) {
    // Each row: threads asked, the thread whose start fails (0 first), the context that throws (-1 none).
    const struct {
        const char* name;
        int threads, failingStart, throwingContext;
    } rows[] = {
        {"first thread", 3, 0, -1}, {"a later thread", 4, 2, -1},   {"the last thread", 4, 3, -1},
        {"one context", 4, 99, 2},  {"the only context", 1, 99, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> alive{0};
        std::atomic<int> made{0};
        int started = 0;
        const WorkerFactory factory = [&]() -> std::unique_ptr<WorkerContext> {
            if (made++ == row.throwingContext) {
                throw ServiceError("context failed");
            }
            return std::make_unique<CountedContext>(alive);
        };
        try {
            WorkerPool pool(static_cast<std::size_t>(row.threads), factory,
                            failingStarter(row.failingStart, started));
            ADD_FAILURE() << "the pool started";
        } catch (const std::system_error& error) {
            EXPECT_LT(row.failingStart, row.threads);
            EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
            EXPECT_EQ(started, row.failingStart);
        } catch (const ServiceError& error) {
            EXPECT_EQ(row.throwingContext >= 0, true);
            EXPECT_STREQ(error.what(), "context failed");
            EXPECT_EQ(started, row.threads);
        }
        EXPECT_EQ(alive, 0) << "every started thread ended and released its context";
    }
}

TEST(WorkerPool, AServerWhoseContextsCannotBeMadeDoesNotStart) {
    HttpServer server([]() -> std::unique_ptr<WorkerContext> { throw ServiceError("Cannot open display"); },
                      3);
    server.DefaultPort = 0;
    try {
        server.SetActive(true);
        ADD_FAILURE() << "started";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "Cannot open display");
    }
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.boundPort(), 0);
}

} // namespace
} // namespace vexa
