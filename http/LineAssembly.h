#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

/// The lines of an HTTP message as its bytes arrive in pieces: a line ends at a line feed, and a
/// carriage return before it is dropped. Shared by the request head and chunked bodies.
class LineAssembly {
public:
    /// The next whole line, taken from the front of `bytes`; nothing when `bytes` ended inside a
    /// line, whose start is then kept (and `bytes` left empty) for the next call.
    std::optional<std::string> take(std::string_view& bytes) {
        const std::size_t lineFeed = bytes.find('\n');
        if (lineFeed == std::string_view::npos) {
            partial_.append(bytes);
            bytes = {};
            return std::nullopt;
        }
        partial_.append(bytes.substr(0, lineFeed));
        bytes.remove_prefix(lineFeed + 1);
        std::string line = std::move(partial_);
        partial_.clear();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

    /// Whether the unfinished line is already longer than `maxLineBytes`; one byte more may still
    /// be the carriage return of the line end.
    bool overLimit(std::size_t maxLineBytes) const { return partial_.size() > maxLineBytes + 1; }

    /// Forgets an unfinished line.
    void clear() { partial_.clear(); }

private:
    std::string partial_;
};

} // namespace vexa
