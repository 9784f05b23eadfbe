#include "Connection.h"

#include "AuthenticationStep.h"
#include "ServerEngine.h"
#include "StreamWriter.h"
#include "TextCase.h"

#include <algorithm>
#include <asio.hpp>

namespace vexa {
namespace {

/// The interim answer a client that sent "Expect: 100-continue" waits for before its body.
constexpr std::string_view kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

HttpResponseInfo contentTooLargeResponse() {
    HttpResponseInfo response;
    response.ResponseNo = 413;
    response.ResponseText = "Content Too Large";
    return response;
}

} // namespace

Connection::Connection(ServerEngine& engine, std::unique_ptr<Transport> transport, NetworkAddress client)
    : engine_(engine), transport_(std::move(transport)), client_(client), lingerTimer_(engine.io),
      waitTimer_(engine.io) {
    if (engine_.authentication) {
        reader_.stopAfterHeaders();
    }
}

Connection::~Connection() = default;

void Connection::start() {
    guarded([this] {
        transport_->start([self = shared_from_this()](const asio::error_code& error) {
            self->guarded([&] { error ? self->close() : self->readRequest(); });
        });
    });
}

void Connection::respond(ResponseBytes answer) {
    guarded([&] {
        if (closed_) {
            return;
        }
        if (bodyPending_) {
            // Answered on its head (401): the body is read only to be dropped.
            bodyPending_ = false;
            engine_.requestArrived(*this);
            watchInput();
        }
        phase_ = Phase::Answering;
        answer_ = std::move(answer);
        std::vector<asio::const_buffer> buffers{asio::buffer(answer_.head)};
        if (answer_.body) {
            buffers.push_back(asio::buffer(*answer_.body));
        }
        transport_->write(std::move(buffers), [self = shared_from_this()](const asio::error_code& error) {
            self->guarded([&] { error ? self->close() : self->lingerThenClose(); });
        });
    });
}

void Connection::respond(const HttpResponseInfo& response, bool headOnly) {
    respond(responseBytes(response, engine_.serverSoftware, headOnly));
}

void Connection::route(HttpRequestInfo request) {
    if (bodyPending_) {
        // The credentials of the head are valid: now the body, then the whole request goes on.
        bodyPending_ = false;
        credentialsChecked_ = true;
        readBody();
        return;
    }
    if (!engine_.network.streams || !equalsIgnoringCase(request.document, kStreamDocument)) {
        engine_.dispatch(shared_from_this(), std::move(request));
        return;
    }
    phase_ = Phase::Streaming;
    stream_ = std::make_unique<StreamWriter>(*this, engine_.io, engine_.network.streamStallLimit);
    stream_->start(*engine_.network.streams, std::move(request), engine_.serverSoftware);
}

void Connection::close() noexcept {
    closed_ = true;
    try {
        transport_->close();
        lingerTimer_.cancel();
        waitTimer_.cancel();
        if (stream_) {
            stream_->drop();
        }
        engine_.forget(*this);
    } catch (...) {
    }
}

void Connection::finishStream() {
    phase_ = Phase::Answering;
    lingerThenClose();
}

void Connection::readRequest() {
    transport_->readSome(asio::buffer(buffer_),
                         [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                             self->guarded([&] { self->onRequestBytes(error, length); });
                         });
}

void Connection::onRequestBytes(const asio::error_code& error, std::size_t length) {
    if (error == asio::error::operation_aborted || closed_) {
        return;
    }
    HttpRequestReader::Result result = HttpRequestReader::Result::Close;
    if (error == asio::error::eof) {
        inputEnded_ = true;
        result = reader_.finishInput();
    } else if (!error) {
        result = reader_.feed(std::string_view(buffer_.data(), length));
    }
    onReaderResult(result);
}

void Connection::onReaderResult(HttpRequestReader::Result result) {
    switch (result) {
    case HttpRequestReader::Result::NeedMore:
        readRequest();
        break;
    case HttpRequestReader::Result::HeadersDone:
        onRequestHead();
        break;
    case HttpRequestReader::Result::Done:
        phase_ = Phase::Waiting;
        engine_.requestArrived(*this);
        if (!inputEnded_) {
            watchInput();
        }
        if (engine_.authentication && !credentialsChecked_) {
            engine_.authentication->check(shared_from_this(), reader_.takeRequest());
        } else {
            route(reader_.takeRequest());
        }
        break;
    case HttpRequestReader::Result::TooLarge:
        // Answered without reading the body; what the client sends meanwhile is dropped.
        phase_ = Phase::Waiting;
        engine_.requestArrived(*this);
        if (!inputEnded_) {
            watchInput();
        }
        respond(contentTooLargeResponse(), reader_.request().isHead());
        break;
    case HttpRequestReader::Result::Close:
        close();
        break;
    }
}

void Connection::onRequestHead() {
    if (!engine_.authentication) {
        readBody(); // the reader stopped only for the client's "Expect: 100-continue"
        return;
    }
    // The password step sees the head alone; route() reads the body once it lets the request on.
    bodyPending_ = true;
    engine_.authentication->check(shared_from_this(), reader_.request());
}

void Connection::readBody() {
    if (!reader_.request().expectsContinue) {
        onReaderResult(reader_.resumeBody());
        return;
    }
    // Nothing is read while the interim answer is written: the final one comes after the body.
    transport_->write(
        {asio::buffer(kContinueAnswer.data(), kContinueAnswer.size())},
        [self = shared_from_this()](const asio::error_code& error) {
            self->guarded([&] { error ? self->close() : self->onReaderResult(self->reader_.resumeBody()); });
        });
}

void Connection::watchInput() {
    transport_->readSome(asio::buffer(buffer_),
                         [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                             self->guarded([&] { self->onInputAfterRequest(error); });
                         });
}

void Connection::onInputAfterRequest(const asio::error_code& error) {
    if (error == asio::error::operation_aborted || closed_) {
        return;
    }
    if (!error) {
        lastInput_ = Clock::now();
        watchInput();
        return;
    }
    inputEnded_ = true;
    // While the answer is written the client may still read it; before that (or while it
    // watches a stream) it has gone, and after it there is nothing left to do.
    if (phase_ != Phase::Answering) {
        close();
    }
}

void Connection::lingerThenClose() {
    transport_->finishSending();
    if (inputEnded_) {
        close();
        return;
    }
    phase_ = Phase::Lingering;
    lastInput_ = Clock::now();
    lingerEnd_ = lastInput_ + kLingerMaxTime;
    waitWhileLingering();
}

void Connection::waitWhileLingering() {
    lingerTimer_.expires_at(std::min(lastInput_ + kLingerQuietTime, lingerEnd_));
    lingerTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        self->guarded([&] {
            if (error || self->closed_) {
                return;
            }
            const Clock::time_point now = Clock::now();
            if (now >= self->lingerEnd_ || now >= self->lastInput_ + kLingerQuietTime) {
                self->close();
            } else {
                self->waitWhileLingering();
            }
        });
    });
}

} // namespace vexa
