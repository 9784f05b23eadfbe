#include "Connection.h"

#include "StreamSource.h"
#include "TextCase.h"

#include <algorithm>
#include <asio.hpp>
#include <utility>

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

Connection::Connection(ConnectionOwner& owner, asio::io_context& io, std::unique_ptr<Transport> transport,
                       NetworkAddress client)
    : owner_(owner), settings_(owner.connectionSettings()), io_(io), transport_(std::move(transport)),
      client_(client), lingerTimer_(io), waitTimer_(io), requestTimer_(io), sendTimer_(io),
      lastSent_(std::make_shared<std::atomic<Clock::rep>>(0)) {
    // The head first: the password step looks at it, and a form body is read only when the
    // server's budget has room for it.
    reader_.stopAfterHeaders();
}

Connection::~Connection() = default;

void Connection::start() {
    guarded([this] {
        if (settings_.requestTimeLimit) {
            limitRequestTime();
        }
        if (!settings_.tls) {
            transport_->start([self = shared_from_this()](const asio::error_code& error) {
                self->guarded([&] { error ? self->close() : self->readRequest(); });
            });
            return;
        }
        // The handshake when its address group's turn comes (HandshakeGate).
        owner_.whenHandshakeMayBegin(client_, [self = shared_from_this()] {
            try {
                self->transport_->start([self](const asio::error_code& error) {
                    self->owner_.handshakeEnded(self->client_);
                    self->guarded([&] { error ? self->close() : self->readRequest(); });
                });
            } catch (...) {
                self->owner_.handshakeEnded(self->client_);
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
            owner_.requestArrived(*this);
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
    respond(responseBytes(response, settings_.serverSoftware, headOnly));
}

void Connection::route(HttpRequestInfo request) {
    if (bodyPending_) {
        // The credentials of the head are valid: now the body, then the whole request goes on.
        bodyPending_ = false;
        credentialsChecked_ = true;
        readBody();
        return;
    }
    StreamSource* const streams = owner_.streams();
    if (!streams || !equalsIgnoringCase(request.document, kStreamDocument)) {
        owner_.dispatch(shared_from_this(), std::move(request));
        return;
    }
    StreamConnection& writerSide = *this;
    stream_ = std::make_unique<StreamWriter>(writerSide, io_, settings_.streamStallLimit);
    stream_->start(*streams, std::move(request), settings_.serverSoftware);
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
            owner_.giveBodyMemory(client_, bodyBudgetBytes_);
            bodyBudgetBytes_ = 0;
        }
        if (stream_) {
            stream_->drop();
        }
        owner_.closed(*this);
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
        phase_ = Phase::Watching;
        requestTimer_.cancel();
        owner_.requestArrived(*this);
        if (!inputEnded_) {
            watchInput();
        }
        if (owner_.asksPasswords() && !credentialsChecked_) {
            owner_.checkCredentials(shared_from_this(), reader_.takeRequest());
        } else {
            route(reader_.takeRequest());
        }
        break;
    case HttpRequestReader::Result::BadRequest:
    case HttpRequestReader::Result::TooLarge:
        // Answered without reading the body; what the client sends meanwhile is dropped.
        phase_ = Phase::Watching;
        owner_.requestArrived(*this);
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
    if (!owner_.asksPasswords()) {
        readBody(); // the reader stopped for the budget's look at the body (and a "100-continue")
        return;
    }
    // The password step sees the head alone; route() reads the body once it lets the request on.
    bodyPending_ = true;
    owner_.checkCredentials(shared_from_this(), reader_.request());
}

void Connection::readBody() {
    const std::size_t bytes = reader_.bodyBytesToKeep();
    if (bytes > 0 && !owner_.takeBodyMemory(client_, bytes)) {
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
    requestTimer_.expires_after(*settings_.requestTimeLimit);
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
    sendTimer_.expires_at(lastSent + settings_.sendProgressLimit);
    sendTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        self->guarded([&] {
            if (error || self->closed_) {
                return;
            }
            const Clock::time_point sent{Clock::duration(self->lastSent_->load())};
            if (Clock::now() >= sent + self->settings_.sendProgressLimit) {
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
    const std::size_t held = std::exchange(answerBudgetBytes_, 0);
    owner_.chargeAnswerMemory(client_, held, bytes);
    answerBudgetBytes_ = bytes;
}

void Connection::releaseAnswer() noexcept {
    if (answerBudgetBytes_ == 0) {
        return;
    }
    owner_.giveAnswerMemory(client_, std::exchange(answerBudgetBytes_, 0));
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
    // watches a stream) it has gone, and after it (lingering) there is nothing left to do.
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
    phase_ = Phase::Watching;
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
