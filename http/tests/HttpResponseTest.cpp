// The response head in its three layouts, and the bytes an answer is written as.
#include "HttpResponse.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(HttpResponse, CaptureHasLengthAndJpegType) {
    HttpResponseInfo response;
    response.ContentStream = std::vector<std::uint8_t>(1234, 0);
    response.ContentType = "image/jpeg";
    EXPECT_EQ(responseHead(response, "Vexa/1.0"),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n"
              "Server: Vexa/1.0\r\n\r\n");
    // Clearing empties the bytes but leaves the optional set, so the head still states a length of
    // 0. Without a stream or text, as in the next test, the length is left out.
    response.ContentStream->clear();
    EXPECT_NE(responseHead(response, "Vexa/1.0").find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(HttpResponse, EmptyPageHasNoLength) {
    // The software string is not trimmed when it holds more than blanks: its own leading blank
    // follows the one after the colon.
    EXPECT_EQ(responseHead(HttpResponseInfo{}, " Vexa/1.0 "),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\nServer:  "
              "Vexa/1.0 \r\n\r\n");
}

TEST(HttpResponse, FailureCarriesTheEscapedMessage) {
    HttpResponseInfo response;
    // These ten bytes must not reach the answer: after the failure is set, the length is that of
    // the message.
    response.ContentStream = std::vector<std::uint8_t>(10, 0);
    setInternalServerError(response, "'<a href=\"x\">&' は整数ではありません");
    EXPECT_EQ(response.ContentText, "'&lt;a href=&quot;x&quot;&gt;&amp;' は整数ではありません");
    EXPECT_EQ(responseHead(response, "S"), "HTTP/1.1 500 Internal Server Error\r\nConnection: "
                                           "close\r\nContent-Type: text/html; charset=utf-8\r\n"
                                           "Content-Length: " +
                                               std::to_string(response.ContentText.size()) +
                                               "\r\nServer: S\r\n\r\n");
}

TEST(HttpResponse, BlankSoftwareStringGetsTheDefault) {
    // Control characters count as blank too, so a string of a tab and \x01 falls back to the
    // default, while a lone "/" is kept.
    for (const std::string blank : {"", "   ", "\t\x01"}) {
        const std::string head = responseHead(HttpResponseInfo{}, blank);
        EXPECT_NE(head.find("Server: Vexa\r\n"), std::string::npos) << head;
    }
    EXPECT_NE(responseHead(HttpResponseInfo{}, "/").find("Server: /\r\n"), std::string::npos);
}

TEST(HttpResponse, BytesAreTheHeadAndTheBodyButNoBodyForHead) {
    HttpResponseInfo stream;
    stream.ContentStream = std::vector<std::uint8_t>{1, 2, 3};
    stream.ContentText = "ignored";
    HttpResponseInfo text;
    text.ContentText = "page";
    const HttpResponseInfo empty;
    const struct {
        const char* name;
        // The rows refer to the responses above instead of copying them, so those have to be
        // declared first and outlive the table.
        const HttpResponseInfo& response;
        bool headOnly;
        std::optional<std::vector<std::uint8_t>> body;
    } rows[] = {
        {"byte body", stream, false, std::vector<std::uint8_t>{1, 2, 3}},
        {"text body", text, false, std::vector<std::uint8_t>{'p', 'a', 'g', 'e'}},
        {"empty page", empty, false, std::nullopt},
        {"byte body, HEAD", stream, true, std::nullopt},
        {"text body, HEAD", text, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // HEAD drops only the body; the length in its head still describes what GET would send.
        const ResponseBytes bytes = responseBytes(row.response, "S", row.headOnly);
        EXPECT_EQ(bytes.head, responseHead(row.response, "S")) << "HEAD has the head of GET";
        EXPECT_EQ(bytes.body, row.body);
    }
}

} // namespace
} // namespace vexa
