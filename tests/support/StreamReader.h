#pragma once

#include "RawHttpClient.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vexa::testing {

/// A multipart stream's parts as a client reads them: each part "--<boundary>\r\n" with its own
/// headers (Content-Length among them), the body and "\r\n".
class StreamReader {
public:
    StreamReader(std::uint16_t port, const std::string& target, std::string boundary)
        : client_(port), boundary_("--" + std::move(boundary) + "\r\n") {
        client_.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    RawHttpClient& client() { return client_; }

    /// The response head (read once, first); what came when the server closed before its end.
    std::string head() {
        while (buffer_.find("\r\n\r\n") == std::string::npos) {
            const std::string more = client_.receiveSome();
            if (more.empty()) {
                return std::exchange(buffer_, {});
            }
            buffer_ += more;
        }
        const std::size_t end = buffer_.find("\r\n\r\n") + 4;
        std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end);
        return head;
    }

    /// The next part's body; nothing when the server closed. Throws std::runtime_error on bytes
    /// that are not a part.
    std::optional<std::string> part() {
        while (true) {
            const std::size_t headEnd = buffer_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::size_t lengthAt = buffer_.find("Content-Length: ");
                if (!buffer_.starts_with(boundary_) || lengthAt > headEnd) {
                    throw std::runtime_error("not a part: " + buffer_.substr(0, 80));
                }
                const std::size_t length = std::stoul(buffer_.substr(lengthAt + 16, headEnd - lengthAt - 16));
                if (buffer_.size() >= headEnd + 4 + length + 2) {
                    if (buffer_.compare(headEnd + 4 + length, 2, "\r\n") != 0) {
                        throw std::runtime_error("a part without its line end");
                    }
                    std::string body = buffer_.substr(headEnd + 4, length);
                    buffer_.erase(0, headEnd + 4 + length + 2);
                    return body;
                }
            }
            const std::string more = client_.receiveSome();
            if (more.empty()) {
                return std::nullopt;
            }
            buffer_ += more;
        }
    }

private:
    RawHttpClient client_;
    std::string boundary_;
    std::string buffer_;
};

} // namespace vexa::testing
