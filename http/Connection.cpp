#include "Connection.h"

#include "AddressGroups.h"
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
      waitTimer_(engine.io), requestTimer_(engine.io), sendTimer_(engine.io),
      lastSent_(std::make_shared<std::atomic<Clock::rep>>(0)) {
    // The head first: the password step looks at it, and a form body is read only when the
    // server's budget has room for it.
    reader_.stopAfterHeaders();
}

Connection::~Connection() = default;

void Connection::start() {
    guarded([this] {
        if (engine_.network.passwords || engine_.network.tls) {
            limitRequestTime();
        }
        if (!engine_.network.tls) {
            transport_->start([self = shared_from_this()](const asio::error_code& error) {
                self->guarded([&] { error ? self->close() : self->readRequest(); });
            });
            return;
        }
        // The handshake when its address group's turn comes (HandshakeGate).
        engine_.handshakes.enter(widestGroup(client_), [self = shared_from_this()] {
            try {
                self->transport_->start([self](const asio::error_code& error) {
                    self->engine_.handshakes.leave(widestGroup(self->client_));
                    self->guarded([&] { error ? self->close() : self->readRequest(); });
                });
            } catch (...) {
                self->engine_.handshakes.leave(widestGroup(self->client_));
                self->close();
            }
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
        requestTimer_.cancel();
        answer_ = std::move(answer);
        std::vector<asio::const_buffer> buffers{asio::buffer(answer_.head)};
        if (answer_.body) {
            buffers.push_back(asio::buffer(*answer_.body));
        }
        // The picture in place of the guess made when the request went to the workers.
        holdAnswerMemory(answer_.body ? answer_.body->size() : 0);
        lastSent_->store(Clock::now().time_since_epoch().count());
        watchSendProgress();
        transport_->write(
            std::move(buffers),
            [self = shared_from_this()](const asio::error_code& error) {
                self->guarded([&] {
                    self->sendTimer_.cancel();
                    self->answer_ = ResponseBytes{};
                    self->releaseAnswer();
                    error ? self->close() : self->lingerThenClose();
                });
            },
            [lastSent = lastSent_] { lastSent->store(Clock::now().time_since_epoch().count()); });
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
    const bool wasClosed = closed_.exchange(true);
    try {
        transport_->close();
        lingerTimer_.cancel();
        waitTimer_.cancel();
        requestTimer_.cancel();
        sendTimer_.cancel();
        releaseAnswer();
        if (!wasClosed) {
            engine_.requestBodies.give(widestGroup(client_), bodyBudgetBytes_);
            bodyBudgetBytes_ = 0;
        }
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
        requestTimer_.cancel();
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
    case HttpRequestReader::Result::BadRequest:
    case HttpRequestReader::Result::TooLarge:
        // Answered without reading the body; what the client sends meanwhile is dropped.
        phase_ = Phase::Waiting;
        engine_.requestArrived(*this);
        if (!inputEnded_) {
            watchInput();
        }
        respond(result == HttpRequestReader::Result::TooLarge ? contentTooLargeResponse()
                                                              : badRequestResponse(),
                reader_.request().isHead());
        break;
    case HttpRequestReader::Result::Close:
        close();
        break;
    }
}

void Connection::onRequestHead() {
    if (!engine_.authentication) {
        readBody(); // the reader stopped for the budget's look at the body (and a "100-continue")
        return;
    }
    // The password step sees the head alone; route() reads the body once it lets the request on.
    bodyPending_ = true;
    engine_.authentication->check(shared_from_this(), reader_.request());
}

void Connection::readBody() {
    const std::size_t bytes = reader_.bodyBytesToKeep();
    if (bytes > 0 && !engine_.requestBodies.take(widestGroup(client_), bytes)) {
        engine_.logMemoryRefusal(client_, "refused a request body from " + client_.text() +
                                              " (the memory for request bodies is spent)");
        close();
        return;
    }
    bodyBudgetBytes_ = bytes;
    if (!reader_.request().expectsContinue) {
        onReaderResult(reader_.resumeBody());
        return;
    }
    // Nothing is read while the interim answer is written: the final one comes after the body.
    transport_->write(
        {asio::buffer(kContinueAnswer.data(), kContinueAnswer.size())},
        [self = shared_from_this()](const asio::error_code& error) {
            self->guarded([&] { error ? self->close() : self->onReaderResult(self->reader_.resumeBody()); });
        },
        {});
}

void Connection::limitRequestTime() {
    requestTimer_.expires_after(engine_.network.requestTimeLimit);
    requestTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        self->guarded([&] {
            if (error || self->closed_ || self->phase_ != Phase::Request) {
                return;
            }
            if (self->bodyPending_) {
                self->limitRequestTime(); // its credentials are being checked: the body's time starts anew
            } else {
                self->close();
            }
        });
    });
}

void Connection::watchSendProgress() {
    const Clock::time_point lastSent{Clock::duration(lastSent_->load())};
    sendTimer_.expires_at(lastSent + engine_.network.sendProgressLimit);
    sendTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        self->guarded([&] {
            if (error || self->closed_) {
                return;
            }
            const Clock::time_point sent{Clock::duration(self->lastSent_->load())};
            if (Clock::now() >= sent + self->engine_.network.sendProgressLimit) {
                // The client takes nothing: the answer's memory, the system's send queue and the
                // connection's place are freed.
                self->transport_->abort();
                self->close();
            } else {
                self->watchSendProgress();
            }
        });
    });
}

void Connection::holdAnswerMemory(std::size_t bytes) {
    const std::size_t held = answerBudgetBytes_;
    answerBudgetBytes_ = 0;
    engine_.answers.give(widestGroup(client_), held);
    engine_.answers.charge(widestGroup(client_), bytes);
    answerBudgetBytes_ = bytes;
    if (bytes < held) {
        engine_.answerReleased();
    }
}

void Connection::releaseAnswer() noexcept {
    if (answerBudgetBytes_ == 0) {
        return;
    }
    engine_.answers.give(widestGroup(client_), answerBudgetBytes_);
    answerBudgetBytes_ = 0;
    engine_.answerReleased();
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
