#include "HttpRequestReader.h"

#include "IntegerText.h"
#include "RequestText.h"
#include "TextCase.h"

#include <algorithm>

namespace vexa {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

HttpRequestReader::Result HttpRequestReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        switch (stage_) {
        case Stage::Finished:
            return Result::Done;
        case Stage::Failed:
            return Result::Close;
        case Stage::HeadersRead:
            afterHeaders_.append(bytes);
            return Result::HeadersDone;
        case Stage::Body: {
            const Result result = takeBody(bytes);
            if (result != Result::NeedMore) {
                return result;
            }
            break;
        }
        case Stage::RequestLine:
        case Stage::Headers: {
            const std::optional<std::string> line = lines_.take(bytes);
            if (!line) {
                return lines_.overLimit(kMaxLineBytes) ? fail() : Result::NeedMore;
            }
            const Result result = takeLine(*line);
            if (result == Result::HeadersDone) {
                afterHeaders_.assign(bytes);
            }
            if (result != Result::NeedMore) {
                return result;
            }
            break;
        }
        }
    }
    switch (stage_) {
    case Stage::Finished:
        return Result::Done;
    case Stage::Failed:
        return Result::Close;
    case Stage::HeadersRead:
        return Result::HeadersDone;
    default:
        return Result::NeedMore;
    }
}

std::size_t HttpRequestReader::bodyBytesToKeep() const {
    if (!keepBody_) {
        return 0;
    }
    return chunked_ ? kMaxFormBodyBytes : static_cast<std::size_t>(bodyBytesLeft_);
}

HttpRequestReader::Result HttpRequestReader::resumeBody() {
    if (stage_ != Stage::HeadersRead) {
        return stage_ == Stage::Failed ? Result::Close : Result::NeedMore;
    }
    stage_ = Stage::Body;
    // One allocation of the size the body may reach, never a doubling beyond it.
    request_.body.reserve(bodyBytesToKeep());
    const std::string rest = std::move(afterHeaders_);
    afterHeaders_.clear();
    return feed(rest);
}

HttpRequestReader::Result HttpRequestReader::finishInput() {
    if (stage_ == Stage::Finished) {
        return Result::Done;
    }
    if (stage_ == Stage::HeadersRead) {
        return Result::HeadersDone; // the body's end is seen once it is resumed
    }
    return fail(); // a body, a header or the request line cut short
}

HttpRequestReader::Result HttpRequestReader::takeLine(std::string_view line) {
    if (line.size() > kMaxLineBytes) {
        return fail();
    }
    return stage_ == Stage::RequestLine ? takeRequestLine(line) : takeHeader(line);
}

HttpRequestReader::Result HttpRequestReader::takeRequestLine(std::string_view line) {
    const std::size_t lastBlank = line.rfind(' ');
    if (lastBlank == std::string_view::npos) {
        return fail();
    }
    request_.version = std::string(line.substr(lastBlank + 1));
    const std::string_view rest = line.substr(0, lastBlank);
    const std::size_t firstBlank = rest.find(' ');
    request_.method = toUpperAscii(rest.substr(0, firstBlank));
    request_.target =
        firstBlank == std::string_view::npos ? std::string() : std::string(rest.substr(firstBlank + 1));
    if (request_.method != "GET" && request_.method != "POST" && request_.method != "HEAD") {
        return fail();
    }
    stage_ = Stage::Headers;
    return Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::takeHeader(std::string_view line) {
    if (line.empty()) {
        return endOfHeaders();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return Result::NeedMore;
    }
    const std::string_view name = trimBlanks(line.substr(0, colon));
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    // Only the headers the service acts on are kept, so memory stays within one line.
    if (equalsIgnoringCase(name, "Content-Length") && !hasContentLength_) {
        hasContentLength_ = true;
        // Read as every other number the system reads ("+5", "0x5" and "$5" are 5); a value
        // that is no such number, or not above 0, means no body.
        contentLength_ = parseInteger(value).value_or(0);
    } else if (equalsIgnoringCase(name, "Content-Type") && request_.contentType.empty()) {
        request_.contentType = std::string(value);
    } else if (equalsIgnoringCase(name, "Authorization")) {
        // A request has one set of credentials; which of two would count is not for the server to guess.
        repeatedAuthorization_ = repeatedAuthorization_ || hasAuthorization_;
        hasAuthorization_ = true;
        authorization_ = std::string(value);
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
        ++transferEncodings_;
        chunkedOnly_ = equalsIgnoringCase(value, "chunked");
    } else if (equalsIgnoringCase(name, "Expect")) {
        // An HTTP/1.0 client's expectation is ignored (RFC 9110 section 10.1.1).
        request_.expectsContinue =
            equalsIgnoringCase(value, "100-continue") && request_.version != "HTTP/1.0";
    }
    return Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::endOfHeaders() {
    if (repeatedAuthorization_) {
        stage_ = Stage::Failed;
        return Result::BadRequest;
    }
    if (hasAuthorization_ && !authorization_.empty()) {
        request_.authorization = authorization_;
        const std::string_view scheme = std::string_view(authorization_).substr(0, authorization_.find(' '));
        if (!equalsIgnoringCase(scheme, "Basic")) {
            return fail();
        }
    }
    keepBody_ = toLowerAscii(request_.contentType) == kFormType;
    if (transferEncodings_ > 0) {
        // Decoded, and it decides over any Content-Length; a coding other than chunked alone
        // leaves the body's end unknown.
        if (transferEncodings_ > 1 || !chunkedOnly_) {
            return fail();
        }
        chunked_.emplace(keepBody_ ? kMaxFormBodyBytes : kMaxDroppedBodyBytes);
        return startBody();
    }
    if (contentLength_ > 0) {
        bodyBytesLeft_ = static_cast<std::uint64_t>(contentLength_);
        if (keepBody_ && bodyBytesLeft_ > kMaxFormBodyBytes) {
            stage_ = Stage::Failed;
            return Result::TooLarge;
        }
        return startBody();
    }
    return finish(); // no length and no transfer coding: no body
}

HttpRequestReader::Result HttpRequestReader::startBody() {
    if (stopAfterHeaders_ || request_.expectsContinue) {
        stage_ = Stage::HeadersRead;
        return Result::HeadersDone;
    }
    stage_ = Stage::Body;
    return Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::takeBody(std::string_view& bytes) {
    if (chunked_) {
        switch (chunked_->feed(bytes, keepBody_ ? &request_.body : nullptr)) {
        case ChunkedBody::Status::Done:
            return finish();
        case ChunkedBody::Status::Broken:
            return fail();
        case ChunkedBody::Status::NeedMore:
            return Result::NeedMore;
        }
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), bodyBytesLeft_));
    if (keepBody_) {
        request_.body.append(bytes.substr(0, take));
    }
    bytes.remove_prefix(take);
    bodyBytesLeft_ -= take;
    return bodyBytesLeft_ == 0 ? finish() : Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::finish() {
    const std::size_t question = request_.target.find('?');
    const std::string_view target(request_.target);
    request_.query = question == std::string::npos ? std::string() : request_.target.substr(question + 1);
    request_.document = documentFromTarget(target.substr(0, question));
    const std::string source = parameterSource(request_.query, request_.body, keepBody_);
    const auto separators = static_cast<std::size_t>(std::count(source.begin(), source.end(), '&'));
    if (!source.empty() && separators >= kMaxParameters) {
        return fail();
    }
    request_.params = ParameterList::decode(source);
    stage_ = Stage::Finished;
    return Result::Done;
}

HttpRequestReader::Result HttpRequestReader::fail() {
    stage_ = Stage::Failed;
    lines_.clear();
    afterHeaders_.clear();
    return Result::Close;
}

} // namespace vexa
