#include "CaptureFailureLog.h"

#include <iostream>

namespace vexa {

void writeToStandardError(const std::string& line) { std::cerr << (line + "\n") << std::flush; }

CaptureFailureLog::CaptureFailureLog(CaptureLogSink sink, std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), now_(std::move(now)) {}

void CaptureFailureLog::failed(const std::string& message) noexcept {
    try {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = now_();
        auto found = kinds_.find(message);
        if (found == kinds_.end()) {
            if (kinds_.size() >= kMaxKinds) {
                forgetOldKinds(now);
                if (kinds_.size() >= kMaxKinds) {
                    return;
                }
            }
            kinds_.emplace(message, Kind{now, 0});
            sink_("capture failed: " + message);
            return;
        }
        Kind& kind = found->second;
        if (now - kind.written < kInterval) {
            ++kind.unwritten;
            return;
        }
        std::string line = "capture failed: " + message;
        if (kind.unwritten > 0) {
            line += " (and " + std::to_string(kind.unwritten) + " more times since the last line)";
        }
        kind = Kind{now, 0};
        sink_(line);
    } catch (...) {
        // A log line that cannot be written costs the capture nothing more.
    }
}

void CaptureFailureLog::forgetOldKinds(Clock::time_point now) {
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        if (now - it->second.written >= kInterval) {
            it = kinds_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace vexa
