// The response head in its three layouts.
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
    response.ContentStream->clear();
    EXPECT_NE(responseHead(response, "Vexa/1.0").find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(HttpResponse, EmptyPageHasNoLength) {
    EXPECT_EQ(
        responseHead(HttpResponseInfo{}, " Vexa/1.0 "),
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nServer:  Vexa/1.0 \r\n\r\n");
}

TEST(HttpResponse, FailureCarriesTheEscapedMessage) {
    HttpResponseInfo response;
    response.ContentStream = std::vector<std::uint8_t>(10, 0);
    setInternalServerError(response, "'<a href=\"x\">&' は整数ではありません");
    EXPECT_EQ(response.ContentText, "'&lt;a href=&quot;x&quot;&gt;&amp;' は整数ではありません");
    EXPECT_EQ(responseHead(response, "S"),
              "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/html\r\n"
              "Content-Length: " +
                  std::to_string(response.ContentText.size()) + "\r\nServer: S\r\n\r\n");
}

TEST(HttpResponse, BlankSoftwareStringGetsTheDefault) {
    for (const std::string blank : {"", "   ", "\t\x01"}) {
        const std::string head = responseHead(HttpResponseInfo{}, blank);
        EXPECT_NE(head.find("Server: Vexa\r\n"), std::string::npos) << head;
    }
    EXPECT_NE(responseHead(HttpResponseInfo{}, "/").find("Server: /\r\n"), std::string::npos);
}

} // namespace
} // namespace vexa
