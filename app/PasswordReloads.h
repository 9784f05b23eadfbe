#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vexa {

/// Reads the password file again on a thread of its own whenever asked, so that the thread that
/// waits for stop requests never waits for hashes. Requests that come while a reading runs are
/// taken as one more reading after it.
class PasswordReloads {
public:
    /// `reload` runs on the thread; its stop token is set when the object goes.
    explicit PasswordReloads(std::function<void(std::stop_token)> reload);
    /// Asks a reading under way to stop before its next hash, and waits for it.
    ~PasswordReloads();
    PasswordReloads(const PasswordReloads&) = delete;
    PasswordReloads& operator=(const PasswordReloads&) = delete;

    /// Asks for a reading; returns at once.
    void request();

private:
    void run(std::stop_token stop);

    std::function<void(std::stop_token)> reload_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool pending_ = false;
    // Last: the thread starts once everything it uses is there.
    std::jthread thread_;
};

} // namespace vexa
