#include "StreamWriter.h"

#include "ServerOptions.h"
#include "Transport.h"

#include <asio.hpp>

namespace vexa {

void StreamWriter::start(StreamSource& source, HttpRequestInfo request, const std::string& serverSoftware) {
    StreamSource::Start check = source.check(request);
    if (check.refusal || request.isHead()) {
        HttpResponseInfo response = check.refusal.value_or(HttpResponseInfo{});
        if (!check.refusal) {
            response.ContentType = check.contentType;
            response.CustomHeaders.emplace_back("Cache-Control", "no-cache, no-store");
        }
        connection_.respond(response, request.isHead());
        return;
    }
    streaming_ = true;
    // The connection already watches for the client's closing: one who leaves right after asking
    // (or sends the request with its closing) is known to have gone before the wait ends, and then
    // nothing is subscribed. The same timer later watches the writes.
    stallTimer_.expires_after(kStreamStartDelay);
    stallTimer_.async_wait([life = connection_.lifetime(), this, &source, request = std::move(request),
                            serverSoftware](const asio::error_code& error) {
        guarded([&] {
            if (!error && !connection_.closed() && streaming_) {
                subscribe(source, request, serverSoftware);
            }
        });
    });
}

void StreamWriter::subscribe(StreamSource& source, const HttpRequestInfo& request,
                             const std::string& serverSoftware) {
    // The sink may be called on any thread until the subscription is dropped; it only posts to the
    // event loop, which outlives every subscription: the server stops its streams (and takes no new
    // ones) on the event thread before the loop ends.
    StreamSource::PartSink sink = [weak = std::weak_ptr<void>(connection_.lifetime()), this,
                                   io = &io_](std::shared_ptr<const std::string> part) {
        asio::post(*io, [weak, this, part = std::move(part)]() mutable {
            if (const std::shared_ptr<void> life = weak.lock()) {
                guarded([&] { offer(std::move(part)); });
            }
        });
    };
    StreamSource::Start start = source.subscribe(request, std::move(sink));
    if (start.refusal) {
        streaming_ = false;
        connection_.respond(*start.refusal, false);
        return;
    }
    HttpResponseInfo response;
    response.ContentType = start.contentType;
    response.CustomHeaders.emplace_back("Cache-Control", "no-cache, no-store");
    subscription_ = std::move(start.subscription);
    head_ = responseBytes(response, serverSoftware, true).head;
    send(head_);
}

void StreamWriter::send(const std::string& bytes) {
    writing_ = true;
    const std::uint64_t write = ++writes_;
    stallTimer_.expires_after(stallLimit_);
    stallTimer_.async_wait([life = connection_.lifetime(), this, write](const asio::error_code& error) {
        guarded([&] {
            if (!error && writing_ && writes_ == write) {
                connection_.close(); // nothing taken for the whole limit: the viewer's place is freed
            }
        });
    });
    connection_.transport().write({asio::buffer(bytes)},
                                  [life = connection_.lifetime(), this](const asio::error_code& error) {
                                      guarded([&] { written(error); });
                                  },
                                  {});
}

void StreamWriter::drop() {
    streaming_ = false;
    stallTimer_.cancel();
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
    currentPart_ = std::move(part);
    send(*currentPart_);
}

void StreamWriter::written(const asio::error_code& error) {
    writing_ = false;
    stallTimer_.cancel();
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
