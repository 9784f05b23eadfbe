#pragma once

#include "CaptureWorker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexa {

/// Makes the capture context of one worker thread; called on that thread.
using WorkerFactory = std::function<std::unique_ptr<CaptureWorker>()>;

/// A fixed number of capturing threads taking jobs in order. Each thread owns its
/// CaptureWorker, so a job never shares an X connection or a scratch picture.
class WorkerPool {
public:
    using Job = std::function<void(CaptureWorker&)>;

    WorkerPool(std::size_t threadCount, WorkerFactory factory);
    /// Stops and waits for every thread, however long that takes.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Queues a job; ignored once the pool is stopping.
    void post(Job job);

    /// Takes no more jobs and drops the queued ones; running jobs go on.
    void close();

    /// close(), then waits up to `timeout` for the running jobs to end. True when every thread
    /// has ended (they are joined); false when some still run (call again).
    bool stop(std::chrono::milliseconds timeout);

    /// Jobs running at this moment.
    std::size_t busyCount() const;

private:
    void run();

    WorkerFactory factory_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::size_t running_ = 0;
    std::size_t busy_ = 0;
    std::vector<std::thread> threads_;
};

/// About one capturing thread per core, and at least one.
std::size_t defaultWorkerCount();

} // namespace vexa
