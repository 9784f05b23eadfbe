#pragma once

// One /capture request as a lean client makes it: a new connection, the request, and the answer
// read until the server closes into a buffer kept between requests, so that the figures hold the
// server's work and the transfer, not the client's memory growing for every answer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::bench {

/// What one request took, seen from the client.
struct Fetched {
    std::string statusLine;
    std::size_t bodyBytes = 0;
    std::chrono::steady_clock::duration firstByte{}; ///< from before connecting to the first byte
    std::chrono::steady_clock::duration whole{};     ///< from before connecting to the server's close
};

class PictureFetch {
public:
    /// Requests to 127.0.0.1:`port`.
    explicit PictureFetch(std::uint16_t port) : port_(port) {}

    /// GET `target`. Throws std::runtime_error when the connection fails or nothing comes
    /// within 30 s.
    Fetched get(const std::string& target);

private:
    std::uint16_t port_;
    std::vector<char> received_;
};

} // namespace vexa::bench
