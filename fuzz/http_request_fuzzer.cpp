// The request reader on arbitrary bytes (chunked bodies and "Expect: 100-continue" included):
// never crashes, never exceeds its limits, and gives the same outcome however the bytes are split
// into reads, also when it stops after the headers and is resumed.
#include "HttpRequestReader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

struct Outcome {
    vexa::HttpRequestReader::Result result;
    vexa::HttpRequestInfo request;
};

using Result = vexa::HttpRequestReader::Result;

Outcome readWithCuts(std::string_view bytes, std::size_t step, bool closeAtEnd, bool stopAfterHeaders) {
    vexa::HttpRequestReader reader;
    if (stopAfterHeaders) {
        reader.stopAfterHeaders();
    }
    auto result = Result::NeedMore;
    int headStops = 0;
    for (std::size_t position = 0; position < bytes.size() && result == Result::NeedMore; position += step) {
        result = reader.feed(bytes.substr(position, step));
        if (result == Result::HeadersDone) {
            ++headStops;
            result = reader.resumeBody();
        }
    }
    if (result == Result::NeedMore && closeAtEnd) {
        result = reader.finishInput();
    }
    // It stops after the headers once at most: when asked to, or for a client's "100-continue".
    if (headStops > 1 || (headStops == 1 && !stopAfterHeaders && !reader.request().expectsContinue) ||
        result == Result::HeadersDone) {
        std::abort();
    }
    return {result, reader.request()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the read size and whether the client closes at the end.
    const std::size_t step = (data[0] & 0x3f) + 1;
    const bool closeAtEnd = (data[0] & 0x40) != 0;
    const bool stopAfterHeaders = (data[0] & 0x80) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const Outcome whole = readWithCuts(bytes, bytes.size() + 1, closeAtEnd, false);
    const Outcome pieces = readWithCuts(bytes, step, closeAtEnd, stopAfterHeaders);
    if (whole.result != pieces.result) {
        std::abort();
    }
    if (whole.result == Result::Done) {
        const auto& a = whole.request;
        const auto& b = pieces.request;
        if (a.method != b.method || a.target != b.target || a.document != b.document ||
            a.params != b.params || a.body != b.body) {
            std::abort();
        }
        if (a.method != "GET" && a.method != "POST" && a.method != "HEAD") {
            std::abort();
        }
        if (a.target.size() > vexa::kMaxLineBytes || a.body.size() > vexa::kMaxFormBodyBytes) {
            std::abort();
        }
    }
    return 0;
}
