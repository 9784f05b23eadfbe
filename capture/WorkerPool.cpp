#include "WorkerPool.h"

namespace vexa {

std::size_t defaultWorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

WorkerPool::WorkerPool(std::size_t threadCount, WorkerFactory factory) : factory_(std::move(factory)) {
    running_ = threadCount;
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

WorkerPool::~WorkerPool() {
    close();
    for (std::thread& thread : threads_) {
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
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    return true;
}

std::size_t WorkerPool::busyCount() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

void WorkerPool::run() {
    std::unique_ptr<CaptureWorker> worker = factory_();
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        job(*worker);
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
    }
    worker.reset();
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
}

} // namespace vexa
