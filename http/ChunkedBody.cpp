#include "ChunkedBody.h"

#include "ServerOptions.h"

#include <algorithm>

namespace vexa {
namespace {

/// Hexadecimal digits of a chunk size read at most: 15 keep it far from overflow.
constexpr std::size_t kMaxSizeDigits = 15;

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

ChunkedBody::Status ChunkedBody::feed(std::string_view& bytes, std::string* data) {
    while (!bytes.empty()) {
        switch (stage_) {
        case Stage::Finished:
            return Status::Done;
        case Stage::Broken:
            return Status::Broken;
        case Stage::Data: {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), chunkLeft_));
            if (data != nullptr) {
                data->append(bytes.substr(0, take));
            }
            bytes.remove_prefix(take);
            chunkLeft_ -= take;
            if (chunkLeft_ == 0) {
                stage_ = Stage::DataEnd;
            }
            break;
        }
        case Stage::Size:
        case Stage::DataEnd:
        case Stage::Trailer: {
            const std::optional<std::string> line = lines_.take(bytes);
            if (!line) {
                return lines_.overLimit(kMaxLineBytes) ? broken() : Status::NeedMore;
            }
            const Status status = takeLine(*line);
            if (status != Status::NeedMore) {
                return status;
            }
            break;
        }
        }
    }
    return stage_ == Stage::Finished ? Status::Done
           : stage_ == Stage::Broken ? Status::Broken
                                     : Status::NeedMore;
}

ChunkedBody::Status ChunkedBody::takeLine(std::string_view line) {
    if (line.size() > kMaxLineBytes) {
        return broken();
    }
    switch (stage_) {
    case Stage::Size:
        return takeSizeLine(line);
    case Stage::DataEnd:
        if (!line.empty()) {
            return broken(); // data longer than its chunk size said
        }
        stage_ = Stage::Size;
        return Status::NeedMore;
    default: // Stage::Trailer
        if (line.empty()) {
            stage_ = Stage::Finished;
            return Status::Done;
        }
        return ++trailerLines_ > kMaxTrailerLines ? broken() : Status::NeedMore;
    }
}

ChunkedBody::Status ChunkedBody::takeSizeLine(std::string_view line) {
    std::uint64_t size = 0;
    std::size_t digits = 0;
    while (digits < line.size() && hexValue(line[digits]) >= 0) {
        if (digits == kMaxSizeDigits) {
            return broken();
        }
        size = size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
        ++digits;
    }
    // What may follow the digits: blanks, then nothing or ";" and an extension, which is skipped.
    const std::string_view rest = line.substr(digits);
    const std::size_t afterBlanks = rest.find_first_not_of(" \t");
    if (digits == 0 || (afterBlanks != std::string_view::npos && rest[afterBlanks] != ';')) {
        return broken();
    }
    if (size > maxDataBytes_ - dataBytes_) {
        return broken();
    }
    dataBytes_ += size;
    chunkLeft_ = size;
    stage_ = size == 0 ? Stage::Trailer : Stage::Data;
    return Status::NeedMore;
}

ChunkedBody::Status ChunkedBody::broken() {
    stage_ = Stage::Broken;
    lines_.clear();
    return Status::Broken;
}

} // namespace vexa
