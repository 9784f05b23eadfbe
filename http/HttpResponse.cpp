#include "HttpResponse.h"

namespace vexa {
namespace {

std::string escapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool hasVisibleCharacter(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > ' ' && c != 0x7f) {
            return true;
        }
    }
    return false;
}

void setFailure(HttpResponseInfo& response, int number, const char* text, const std::string& message) {
    response.ResponseNo = number;
    response.ResponseText = text;
    response.ContentType = "text/html";
    response.ContentStream.reset();
    response.ContentText = escapeHtml(message);
}

} // namespace

void setInternalServerError(HttpResponseInfo& response, const std::string& message) {
    setFailure(response, 500, "Internal Server Error", message);
}

void setServiceUnavailable(HttpResponseInfo& response, const std::string& message) {
    setFailure(response, 503, "Service Unavailable", message);
}

std::string responseHead(const HttpResponseInfo& response, const std::string& serverSoftware) {
    std::string head =
        "HTTP/1.1 " + std::to_string(response.ResponseNo) + " " + response.ResponseText + "\r\n";
    head += "Connection: close\r\n";
    head += "Content-Type: " + response.ContentType + "\r\n";
    if (response.ContentStream) {
        head += "Content-Length: " + std::to_string(response.ContentStream->size()) + "\r\n";
    } else if (!response.ContentText.empty()) {
        head += "Content-Length: " + std::to_string(response.ContentText.size()) + "\r\n";
    }
    for (const auto& [name, value] : response.CustomHeaders) {
        head += name + ": " + value + "\r\n";
    }
    head +=
        "Server: " + (hasVisibleCharacter(serverSoftware) ? serverSoftware : kDefaultServerSoftware) + "\r\n";
    head += "\r\n";
    return head;
}

ResponseBytes responseBytes(HttpResponseInfo response, const std::string& serverSoftware, bool headOnly) {
    ResponseBytes bytes{responseHead(response, serverSoftware), std::move(response.ContentStream)};
    if (!bytes.body && !response.ContentText.empty()) {
        bytes.body.emplace(response.ContentText.begin(), response.ContentText.end());
    }
    if (headOnly) {
        bytes.body.reset();
    }
    return bytes;
}

} // namespace vexa
