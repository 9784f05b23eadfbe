#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <thread>
#include <vector>

namespace vexa {

/// The threads TLS connections work on (handshakes with their key exchange and signature, and
/// the encryption of answers), apart from the event thread: a flood of handshakes slows other
/// TLS clients' handshakes but never the event thread's reading, answering and password checks.
/// Each connection's work runs in order on a strand of these threads and reports back to the
/// event thread.
class TlsThreads {
public:
    /// Starts the threads; throws std::system_error when the system has none to give.
    TlsThreads();
    /// Stops and joins the threads, then drops the work still queued (every connection must have
    /// closed its transport before).
    ~TlsThreads();
    TlsThreads(const TlsThreads&) = delete;
    TlsThreads& operator=(const TlsThreads&) = delete;

    asio::io_context& io() { return io_; }

private:
    void stop() noexcept;

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

} // namespace vexa
