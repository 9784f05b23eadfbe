#pragma once

#include "GrabGate.h"
#include "HttpServer.h"
#include "StubService.h"

#include <gtest/gtest.h>
#include <memory>

namespace vexa {

/// A server with the stub handler on a port the system picks; a gate can hold its handlers.
class HttpServerTest : public ::testing::Test {
protected:
    void start(std::size_t workers = 2, long long requestedPort = 0) {
        server = std::make_unique<HttpServer>(testing::stubWorkers([gate = gate] {
                                                  if (gate) {
                                                      gate->passThrough();
                                                  }
                                              }),
                                              workers);
        server->DefaultPort = requestedPort;
        server->OnCommandGet = testing::stubCommand;
        server->ServerSoftware = "Vexa/9.9";
        server->SetActive(true);
        this->port = server->boundPort();
    }

    void TearDown() override {
        if (gate) {
            gate->open();
        }
    }

    std::shared_ptr<testing::GrabGate> gate;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

} // namespace vexa
