/*
 * Runs posted jobs on a fixed set of threads, each with a context it makes and destroys itself.
 * One mutex guards the queue, the stopping flag, the counters and the first start failure; one
 * condition wakes workers, the other tells the constructor and stop() that a thread has settled or
 * ended. Stopping is final: the flag is never cleared.
 */
#include "WorkerPool.h"

namespace vexa {

std::size_t defaultWorkerCount() {
    // The library returns 0 when the number of cores is unknown.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

WorkerPool::WorkerPool(std::size_t threadCount, WorkerFactory factory, const ThreadStarter& starter)
    : factory_(std::move(factory)) {
    // With room reserved, storing a started thread cannot fail on allocation, which would destroy
    // a joinable thread and terminate the process.
    threads_.reserve(threadCount);
    try {
        for (std::size_t i = 0; i < threadCount; ++i) {
            {
                std::lock_guard lock(mutex_);
                // Counted before the thread exists, as it may end and count itself out at once.
                ++running_;
            }
            try {
                threads_.push_back(starter([this] { run(); }));
            } catch (...) {
                std::lock_guard lock(mutex_);
                --running_;
                throw;
            }
        }
    } catch (...) {
        // No destructor runs for a half-built pool, so the started threads must be joined here.
        close();
        joinAll();
        throw;
    }
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        // A failed factory counts as settled too, so this wait ends either way.
        ended_.wait(lock, [this] { return settled_ == threads_.size(); });
        failure = startFailure_;
    }
    if (failure) {
        close();
        joinAll();
        std::rethrow_exception(failure);
    }
}

WorkerPool::~WorkerPool() {
    close();
    joinAll();
}

void WorkerPool::joinAll() {
    for (std::thread& thread : threads_) {
        // Lets the destructor follow a successful stop(), which has already joined the threads.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WorkerPool::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::close() {
    // Destroying a job runs the destructors of whatever it captured; one that called post() under
    // the lock would deadlock.
    std::deque<Job> dropped; // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
}

bool WorkerPool::stop(std::chrono::milliseconds timeout) {
    close();
    {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, timeout, [this] { return running_ == 0; })) {
            return false;
        }
    }
    joinAll();
    return true;
}

void WorkerPool::run() {
    std::unique_ptr<WorkerContext> context;
    try {
        context = factory_();
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!startFailure_) {
            startFailure_ = std::current_exception();
        }
        ++settled_;
        --running_;
        ended_.notify_all();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++settled_;
    }
    ended_.notify_all();
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Checked ahead of the queue, so stopping wins over a job still waiting.
            if (stopping_) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job(*context);
        } catch (...) {
            // A job that fails ends here, never the thread.
        }
        job = nullptr;
    }
    // Released before the thread counts itself out, so that once stop() sees zero running, every
    // context is gone.
    context.reset();
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
}

} // namespace vexa
