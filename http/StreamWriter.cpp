#include "StreamWriter.h"

#include "Connection.h"

#include <asio.hpp>

namespace vexa {

void StreamWriter::start(StreamSource& source, const HttpRequestInfo& request,
                         const std::string& serverSoftware) {
    // The sink may be called on any thread until the subscription is dropped; it only posts to the
    // event loop, which outlives every subscription: the server stops its streams (and takes no new
    // ones) on the event thread before the loop ends.
    StreamSource::PartSink sink = [weak = connection_.weak_from_this(),
                                   io = &io_](std::shared_ptr<const std::string> part) {
        asio::post(*io, [weak, part = std::move(part)]() mutable {
            if (const auto self = weak.lock()) {
                self->guarded([&] { self->stream().offer(std::move(part)); });
            }
        });
    };
    StreamSource::Start start = source.subscribe(request, std::move(sink));
    if (start.refusal) {
        connection_.respond(*start.refusal, request.isHead());
        return;
    }
    HttpResponseInfo response;
    response.ContentType = start.contentType;
    response.CustomHeaders.emplace_back("Cache-Control", "no-cache, no-store");
    if (request.isHead()) {
        connection_.respond(response, true);
        return;
    }
    streaming_ = true;
    subscription_ = std::move(start.subscription);
    head_ = responseBytes(response, serverSoftware, true).head;
    writing_ = true;
    connection_.transport().write(
        {asio::buffer(head_)}, [self = connection_.shared_from_this(), this](const asio::error_code& error) {
            self->guarded([&] { written(error); });
        });
}

void StreamWriter::drop() {
    streaming_ = false;
    subscription_.reset();
    pendingPart_.reset();
}

void StreamWriter::offer(std::shared_ptr<const std::string> part) {
    if (connection_.closed() || !streaming_ || ended_) {
        return;
    }
    if (!part) {
        ended_ = true;
        subscription_.reset();
        if (!writing_) {
            connection_.finishStream();
        }
        return;
    }
    if (writing_) {
        pendingPart_ = std::move(part);
        return;
    }
    write(std::move(part));
}

void StreamWriter::write(std::shared_ptr<const std::string> part) {
    writing_ = true;
    currentPart_ = std::move(part);
    connection_.transport().write({asio::buffer(*currentPart_)}, [self = connection_.shared_from_this(),
                                                                  this](const asio::error_code& error) {
        self->guarded([&] { written(error); });
    });
}

void StreamWriter::written(const asio::error_code& error) {
    writing_ = false;
    currentPart_.reset();
    if (error || connection_.closed()) {
        connection_.close();
    } else if (pendingPart_) {
        write(std::move(pendingPart_));
    } else if (ended_) {
        connection_.finishStream();
    }
}

} // namespace vexa
