#pragma once

// What the tests of a TTrayIcon's requests share: the fixture with its recording shell and two
// readers of what was recorded.
#include "NotifyIconError.h"
#include "TrayIconList.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <functional>
#include <gtest/gtest.h>

namespace vexa::testing {

using Request = RecordingNotifyIconShell::Request;

inline std::vector<NotifyIconMessage> messagesOf(const std::vector<Request>& requests) {
    std::vector<NotifyIconMessage> messages;
    for (const Request& request : requests) {
        messages.push_back(request.message);
    }
    return messages;
}

/// Runs `action` and returns the message of the ENotifyIconError it raised, or "" when none.
inline std::string raisedMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const ENotifyIconError& error) {
        return error.what();
    }
    return {};
}

class TrayIconRequests : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TrayIconList().size(), 0u) << "an earlier case left icons alive"; }
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }

    TrayFixture fixture;
};

} // namespace vexa::testing
