#pragma once

// A handler and a stream source of the tests' own, so that the server is tested without any
// knowledge of screens.

#include "HttpServer.h"
#include "IntegerText.h"
#include "ServiceError.h"
#include "StreamSource.h"
#include "TextCase.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vexa::testing {

/// A worker thread's context for the stub handler: a hook run before each answer (a gate, a counter).
class StubWorker : public WorkerContext {
public:
    explicit StubWorker(std::function<void()> beforeAnswer) : beforeAnswer_(std::move(beforeAnswer)) {}
    void beforeAnswer() {
        if (beforeAnswer_) {
            beforeAnswer_();
        }
    }

private:
    std::function<void()> beforeAnswer_;
};

inline WorkerFactory stubWorkers(std::function<void()> beforeAnswer = {}) {
    return [beforeAnswer] { return std::make_unique<StubWorker>(beforeAnswer); };
}

/// The stub's answer to "/stub" (any letter case): the request's parameter entries joined by "&",
/// as the bytes of an "application/x-stub" body; every other document leaves the response as it
/// is. A parameter entry "fail=<text>" makes it throw with that text; "unavailable=<text>" throws
/// a ServiceError with that text whose answer is 503; "number=<text>" reads the text as an integer
/// (refused text fails as the text rules fail); "bytes=<n>" makes the body n bytes of "x" instead
/// (a picture's size).
inline void stubCommand(WorkerContext& worker, const HttpRequestInfo& request, HttpResponseInfo& response) {
    if (!equalsIgnoringCase(request.document, "/stub")) {
        return;
    }
    dynamic_cast<StubWorker&>(worker).beforeAnswer();
    std::string joined;
    for (const std::string& entry : request.params) {
        if (entry.starts_with("fail=")) {
            throw std::runtime_error(entry.substr(5));
        }
        if (entry.starts_with("bytes=")) {
            response.ContentType = "application/x-stub";
            response.ContentStream.emplace(std::stoul(entry.substr(6)), 'x');
            return;
        }
        if (entry.starts_with("unavailable=")) {
            throw ServiceError(entry.substr(12), ServiceError::Answer::Unavailable);
        }
        if (entry.starts_with("number=")) {
            (void)StrToInt(entry.substr(7));
        }
        joined += (joined.empty() ? "" : "&") + entry;
    }
    response.ContentType = "application/x-stub";
    response.ContentStream.emplace(joined.begin(), joined.end());
}

/// A server answering with the stub handler on a port the system picks, started with `network`.
inline std::unique_ptr<HttpServer> startStubServer(WorkerFactory workers, std::size_t workerCount,
                                                   NetworkOptions network = {}) {
    auto server = std::make_unique<HttpServer>(std::move(workers), workerCount);
    server->OnCommandGet = stubCommand;
    server->ServerSoftware = "Vexa/9.9";
    server->DefaultPort = 0;
    server->Network = std::move(network);
    server->SetActive(true);
    return server;
}

/// A stream source whose parts the test hands out itself. A request with the parameter "refuse"
/// is refused with 503, by check() as by subscribe().
class StubStreamSource final : public StreamSource {
public:
    static constexpr const char* kContentType = "multipart/x-mixed-replace; boundary=stub";

    Start check(const HttpRequestInfo& request) const override {
        Start start;
        start.contentType = kContentType;
        for (const std::string& entry : request.params) {
            if (entry == "refuse") {
                HttpResponseInfo refusal;
                refusal.ResponseNo = 503;
                refusal.ResponseText = "Service Unavailable";
                refusal.ContentText = "full";
                start.refusal = refusal;
            }
        }
        return start;
    }

    Start subscribe(const HttpRequestInfo& request, PartSink sink) override {
        std::unique_lock lock(mutex_);
        ++subscribeCalls_;
        Start start = check(request);
        if (start.refusal) {
            return start;
        }
        const int id = nextId_++;
        sinks_.emplace(id, std::move(sink));
        start.subscription = std::shared_ptr<void>(nullptr, [this, id](void*) {
            const std::lock_guard unlock(mutex_);
            sinks_.erase(id);
        });
        return start;
    }

    void stop() override {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mutex_);
            ++stops_;
            sinks_.clear();
            hook = duringStop;
        }
        if (hook) {
            hook();
        }
    }

    /// Hands `part` (nullptr: the end) to every viewer, on the calling thread.
    void push(const std::shared_ptr<const std::string>& part) {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, sink] : sinks_) {
            sink(part);
        }
    }
    std::size_t viewerCount() {
        const std::lock_guard lock(mutex_);
        return sinks_.size();
    }
    int subscribeCalls() {
        const std::lock_guard lock(mutex_);
        return subscribeCalls_;
    }
    int stops() {
        const std::lock_guard lock(mutex_);
        return stops_;
    }

    /// Run at the end of stop(), on the thread that stops.
    std::function<void()> duringStop;

private:
    std::mutex mutex_;
    std::map<int, PartSink> sinks_;
    int nextId_ = 0;
    int subscribeCalls_ = 0;
    int stops_ = 0;
};

} // namespace vexa::testing
