#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexa {

/// What one worker thread keeps between jobs, made on that thread and used by it alone. The
/// pool knows nothing of it but its lifetime; whoever posts jobs derives its own (the capture
/// side keeps its screen connection and scratch pictures in one).
class WorkerContext {
public:
    virtual ~WorkerContext() = default;
};

/// Makes the context of one worker thread; called on that thread. May throw: the pool's start
/// then fails with that exception.
using WorkerFactory = std::function<std::unique_ptr<WorkerContext>()>;

/// Starts one thread running `body`; throws std::system_error when the system has none to give.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

/// The ordinary ThreadStarter: a std::thread.
std::thread startThread(std::function<void()> body);

/// A fixed number of worker threads taking jobs in order. Each thread owns its WorkerContext,
/// so a job never shares a connection or a scratch buffer with another.
class WorkerPool {
public:
    using Job = std::function<void(WorkerContext&)>;

    /// Starts the threads and waits until each has made its context. When a thread cannot be
    /// started (std::system_error) or a context cannot be made (the factory's exception), the
    /// threads already running are stopped and joined and the exception passes to the caller.
    WorkerPool(std::size_t threadCount, WorkerFactory factory, const ThreadStarter& starter = startThread);
    /// Stops and waits for every thread, however long that takes.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Queues a job; ignored once the pool is stopping. A job that throws ends there; its thread
    /// goes on with the next job.
    void post(Job job);

    /// Takes no more jobs and drops the queued ones; running jobs go on.
    void close();

    /// close(), then waits up to `timeout` for the running jobs to end. True when every thread
    /// has ended (they are joined); false when some still run (call again).
    bool stop(std::chrono::milliseconds timeout);

private:
    void run();
    void joinAll();

    WorkerFactory factory_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::size_t running_ = 0;
    std::size_t settled_ = 0;         // threads that have made their context or failed to
    std::exception_ptr startFailure_; // the first factory failure
    std::vector<std::thread> threads_;
};

/// About one worker thread per core, and at least one.
std::size_t defaultWorkerCount();

} // namespace vexa
