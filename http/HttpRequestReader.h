#pragma once

#include "ChunkedBody.h"
#include "HttpRequest.h"
#include "LineAssembly.h"
#include "ServerOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

/// Reads one HTTP request from bytes as they arrive. Knows nothing of sockets.
///
/// The body (RFC 9112 section 6.3): with "Transfer-Encoding: chunked" it is decoded (any other
/// transfer coding ends the connection); else Content-Length bytes when that header gives a
/// number above 0; else there is none, for POST too. Only a form body is kept.
class HttpRequestReader {
public:
    enum class Result {
        NeedMore,    ///< give it more bytes, or tell it the client closed its side
        HeadersDone, ///< a body follows, and the caller asked to see the head first or the
                     ///< client waits for "100 Continue": call resumeBody()
        Done,        ///< request() is complete; later bytes are ignored
        TooLarge,    ///< the form body announced is over kMaxFormBodyBytes: answer 413 unread
        Close,       ///< end the connection without an answer
        BadRequest,  ///< answer 400: a header the request may have once came twice (Authorization)
    };

    /// Makes the reader stop once the headers of a request with a body are read, so that the
    /// caller can look at the request's head (its Authorization) before any body is read.
    void stopAfterHeaders() { stopAfterHeaders_ = true; }
    /// Takes the next bytes of the connection.
    Result feed(std::string_view bytes);
    /// After HeadersDone: the most bytes of the body that will be kept (a form body, within
    /// kMaxFormBodyBytes); 0 when the body is only read and dropped.
    std::size_t bodyBytesToKeep() const;
    /// After HeadersDone: reads the body on, starting with the bytes that came after the headers,
    /// into one buffer of bodyBytesToKeep() bytes.
    Result resumeBody();
    /// The client closed its sending side.
    Result finishInput();

    /// The request so far; after HeadersDone its method, target and authorization are known.
    const HttpRequestInfo& request() const { return request_; }
    /// Moves the complete request out, leaving the reader without it.
    HttpRequestInfo takeRequest() { return std::move(request_); }

private:
    enum class Stage { RequestLine, Headers, HeadersRead, Body, Finished, Failed };

    Result takeLine(std::string_view line);
    Result takeRequestLine(std::string_view line);
    Result takeHeader(std::string_view line);
    Result endOfHeaders();
    /// Reads the body next, or stops first when asked to.
    Result startBody();
    Result takeBody(std::string_view& bytes);
    Result finish();
    Result fail();

    Stage stage_ = Stage::RequestLine;
    LineAssembly lines_;
    HttpRequestInfo request_;
    bool hasContentLength_ = false;
    std::int32_t contentLength_ = 0;
    std::size_t transferEncodings_ = 0; ///< Transfer-Encoding headers seen
    bool chunkedOnly_ = false;          ///< the one Transfer-Encoding is "chunked"
    std::optional<ChunkedBody> chunked_;
    std::uint64_t bodyBytesLeft_ = 0;
    bool keepBody_ = false;
    bool hasAuthorization_ = false;
    bool repeatedAuthorization_ = false;
    std::string authorization_;
    bool stopAfterHeaders_ = false;
    std::string afterHeaders_; ///< bytes that came with the end of the headers, kept while stopped
};

} // namespace vexa
