#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// The answer to one request, as the endpoint fills it in.
struct HttpResponseInfo {
    int ResponseNo = 200;
    std::string ResponseText = "OK";
    std::string ContentType = "text/html";
    std::string ContentText;                                ///< a text body, or nothing
    std::optional<std::vector<std::uint8_t>> ContentStream; ///< a byte body; takes the place of ContentText
    std::vector<std::pair<std::string, std::string>> CustomHeaders; ///< written before "Server"
};

/// The Server header's value when the software string has nothing but blanks and control characters.
inline constexpr const char* kDefaultServerSoftware = "Vexa";

/// Turns `response` into a failure answer: 500 "Internal Server Error" with `message` as the
/// body, its &, <, > and " written as HTML character references.
void setInternalServerError(HttpResponseInfo& response, const std::string& message);

/// The same with 503 "Service Unavailable": the service gives no picture until it is started again.
void setServiceUnavailable(HttpResponseInfo& response, const std::string& message);

/// The status line, the header lines (Connection, Content-Type, Content-Length when there is
/// a body, the custom ones, Server) and the empty line, each ending in CR LF.
std::string responseHead(const HttpResponseInfo& response, const std::string& serverSoftware);

/// The bytes an answer is written as.
struct ResponseBytes {
    std::string head;
    std::optional<std::vector<std::uint8_t>> body;
};

/// The head of `response` and its body (ContentStream, else a ContentText that is not empty);
/// no body for a HEAD request (`headOnly`), whose head is the same as GET's.
ResponseBytes responseBytes(HttpResponseInfo response, const std::string& serverSoftware, bool headOnly);

} // namespace vexa
