#include "PasswordReloads.h"

namespace vexa {

PasswordReloads::PasswordReloads(std::function<void(std::stop_token)> reload)
    : reload_(std::move(reload)), thread_([this](std::stop_token stop) { run(stop); }) {}

PasswordReloads::~PasswordReloads() {
    thread_.request_stop();
    // The jthread joins when it goes.
}

void PasswordReloads::request() {
    const std::lock_guard lock(mutex_);
    pending_ = true;
    wake_.notify_one();
}

void PasswordReloads::run(std::stop_token stop) {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return pending_; })) {
                return; // stopped
            }
            pending_ = false;
        }
        try {
            reload_(stop);
        } catch (...) {
            // The reading logs its own outcome; a failure beyond that (memory) ends nothing.
        }
    }
}

} // namespace vexa
