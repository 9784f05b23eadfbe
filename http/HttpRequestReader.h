#pragma once

#include "HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

/// Request and header lines longer than this (without their line end) end the connection.
inline constexpr std::size_t kMaxLineBytes = 16384;
/// A form body longer than this ends the connection (other bodies are read and dropped).
inline constexpr std::size_t kMaxFormBodyBytes = 1024 * 1024;
/// A request whose query and form body hold more parameters than this ends the connection.
/// With kMaxFormBodyBytes it keeps the parameter list of one request within a few times the
/// request's own size (every entry costs a string even when it is empty).
inline constexpr std::size_t kMaxParameters = 1000;

/// Reads one HTTP request from bytes as they arrive. Knows nothing of sockets.
class HttpRequestReader {
public:
    enum class Result {
        NeedMore, ///< give it more bytes, or tell it the client closed its side
        Done,     ///< request() is complete; later bytes are ignored
        Close,    ///< end the connection without an answer
    };

    /// Takes the next bytes of the connection.
    Result feed(std::string_view bytes);
    /// The client closed its sending side: a POST body without a length ends here.
    Result finishInput();

    const HttpRequestInfo& request() const { return request_; }
    /// Moves the complete request out, leaving the reader without it.
    HttpRequestInfo takeRequest() { return std::move(request_); }

private:
    enum class Stage { RequestLine, Headers, Body, Finished, Failed };

    Result takeLine(std::string_view line);
    Result takeRequestLine(std::string_view line);
    Result takeHeader(std::string_view line);
    Result endOfHeaders();
    Result takeBody(std::string_view& bytes);
    Result finish();
    Result fail();

    Stage stage_ = Stage::RequestLine;
    std::string line_;
    HttpRequestInfo request_;
    bool hasContentLength_ = false;
    std::int32_t contentLength_ = 0;
    bool bodyUntilClose_ = false;
    std::uint64_t bodyBytesLeft_ = 0;
    bool keepBody_ = false;
    bool hasAuthorization_ = false;
    std::string authorization_;
};

} // namespace vexa
