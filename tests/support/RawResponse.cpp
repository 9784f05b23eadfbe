/*
 * Cuts the bytes of one HTTP answer into status line, headers and body with plain string searches.
 * A one-shot request opens its own connection, and what exchange() reads on it is handed back.
 */
#include "RawHttpClient.h"

namespace vexa::testing {

std::string RawResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool RawResponse::hasHeader(const std::string& name) const {
    for (const auto& entry : headers) {
        if (entry.first == name) {
            return true;
        }
    }
    return false;
}

RawResponse parseRawResponse(std::string raw) {
    RawResponse response;
    response.raw = std::move(raw);
    const std::size_t headEnd = response.raw.find("\r\n\r\n");
    // Without the blank line that ends the head only raw is filled, even if part of a head
    // arrived.
    if (headEnd == std::string::npos) {
        return response;
    }
    std::size_t position = 0;
    bool first = true;
    while (position < headEnd) {
        // This search can't fail: for the last line it finds the CR LF at headEnd itself, and
        // position then passes headEnd and ends the loop.
        const std::size_t end = response.raw.find("\r\n", position);
        const std::string line = response.raw.substr(position, end - position);
        position = end + 2;
        if (first) {
            response.statusLine = line;
            first = false;
            continue;
        }
        // A line without ": " is kept whole as a name with an empty value.
        const std::size_t colon = line.find(": ");
        response.headers.emplace_back(line.substr(0, colon),
                                      colon == std::string::npos ? std::string() : line.substr(colon + 2));
    }
    response.body = response.raw.substr(headEnd + 4);
    return response;
}

RawResponse httpGet(std::uint16_t port, const std::string& target, const std::string& method) {
    RawHttpClient client(port);
    return client.exchange(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

} // namespace vexa::testing
