#pragma once

// The memory limits tests' server: the stub handler with short limits and its log lines kept.
#include "HttpServer.h"
#include "RawHttpClient.h"
#include "StubService.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexa {

inline constexpr std::chrono::milliseconds kShortLimit{400};

class MemoryLimitsTest : public ::testing::Test {
protected:
    void start(NetworkOptions options, std::chrono::milliseconds sendLimit = kShortLimit) {
        options.sendProgressLimit = sendLimit;
        options.requestTimeLimit = kShortLimit;
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(logMutex);
            lines.push_back(line);
        };
        server = testing::startStubServer(testing::stubWorkers(), 2, std::move(options));
        port = server->boundPort();
    }
    bool logged(const std::string& text) {
        const std::lock_guard lock(logMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line == text; });
    }
    std::unique_ptr<testing::RawHttpClient> nonReader(const std::string& from, const std::string& target) {
        auto client = std::make_unique<testing::RawHttpClient>("127.0.0.1", port, from);
        client->shrinkReceiveBuffer(4096);
        client->send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        return client;
    }

    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::mutex logMutex;
    std::vector<std::string> lines;
};

} // namespace vexa
