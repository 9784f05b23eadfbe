#pragma once

#include "LineAssembly.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

/// Decodes a request body sent with "Transfer-Encoding: chunked" (RFC 9112 section 7.1) as its
/// bytes arrive: chunk sizes in hexadecimal, chunk extensions and trailer lines skipped, data
/// handed on. Lines (sizes, trailers) are held to the request reader's line limit and the data to
/// the limit it is made with. Knows nothing of sockets.
class ChunkedBody {
public:
    enum class Status { NeedMore, Done, Broken };

    explicit ChunkedBody(std::uint64_t maxDataBytes) : maxDataBytes_(maxDataBytes) {}

    /// Decodes from the front of `bytes`, removing what belongs to the body; after Done, what is
    /// left in `bytes` follows the body. The data is appended to `data` unless it is null.
    Status feed(std::string_view& bytes, std::string* data);

private:
    enum class Stage { Size, Data, DataEnd, Trailer, Finished, Broken };

    /// Takes one line (without its line end) of a size, a data end or a trailer.
    Status takeLine(std::string_view line);
    Status takeSizeLine(std::string_view line);
    Status broken();

    const std::uint64_t maxDataBytes_;
    Stage stage_ = Stage::Size;
    LineAssembly lines_;
    std::uint64_t chunkLeft_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::size_t trailerLines_ = 0;
};

} // namespace vexa
