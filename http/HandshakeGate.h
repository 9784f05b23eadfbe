#pragma once

#include "NetworkRange.h"
#include "ServerOptions.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>

namespace vexa {

/// Lets TLS handshakes begin, a few at a time and at a bounded rate per address group: the key
/// exchange and signature cost the server far more than a replayed ClientHello costs a client, so
/// a flood of them from one group only lengthens that group's own wait. Used on the event thread.
class HandshakeGate {
public:
    using Clock = std::chrono::steady_clock;
    using Start = std::function<void()>;

    explicit HandshakeGate(asio::io_context& io) : timer_(io) {}

    /// Runs `start` (which begins a handshake) now, or once the group's turn comes. Every start
    /// run is answered by one leave() of its group.
    void enter(const NetworkAddress& group, Start start);
    /// A handshake of the group ended (done, failed or dropped).
    void leave(const NetworkAddress& group);
    /// Drops every waiting start (the server stops).
    void clear();

private:
    struct Group {
        std::size_t inFlight = 0;
        double tokens = kHandshakeBurstPerGroup;
        Clock::time_point refilled = Clock::now();
        std::deque<Start> waiting;
    };

    /// Whether the group may begin one more now (taking a token when it may).
    static bool mayBegin(Group& group, Clock::time_point now);
    /// Begins what the group's limits allow; forgets a group with nothing left.
    void runWaiting(const NetworkAddress& address);
    /// Retries the groups waiting only for their rate once a token has come.
    void retryLater();
    /// Forgets the groups with nothing under way whose tokens have all come back.
    void forgetQuietGroups();

    /// Groups are looked over for quiet ones once in so many enter() calls.
    static constexpr std::size_t kSweepEvery = 256;
    /// How long an idle group takes to get its whole burst back.
    static constexpr auto kRefillTime =
        std::chrono::milliseconds(1000 * kHandshakeBurstPerGroup / kHandshakeRatePerGroup);

    std::map<NetworkAddress, Group> groups_;
    asio::steady_timer timer_;
    bool timerSet_ = false;
    std::size_t entered_ = 0;
};

} // namespace vexa
