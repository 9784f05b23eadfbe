#include "TlsThreads.h"

#include "ServerOptions.h"

namespace vexa {

TlsThreads::TlsThreads() : work_(asio::make_work_guard(io_)) {
    try {
        for (std::size_t i = 0; i < kTlsThreads; ++i) {
            threads_.emplace_back([this] {
                while (true) {
                    try {
                        io_.run();
                        return;
                    } catch (...) {
                        // Every step catches its own failures; one that slips through ends only itself.
                    }
                }
            });
        }
    } catch (...) {
        stop();
        throw;
    }
}

TlsThreads::~TlsThreads() { stop(); }

void TlsThreads::stop() noexcept {
    work_.reset();
    io_.stop();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

} // namespace vexa
