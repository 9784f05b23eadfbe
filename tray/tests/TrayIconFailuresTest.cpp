// How a TTrayIcon reports a request its notify-icon shell refuses, and how it retries an add
// that timed out.
#include "TrayIconRequests.h"

#include <QTest>

namespace vexa {
namespace {

using testing::messagesOf;
using testing::raisedMessage;
using testing::solidIcon;
using testing::TrayFixture;
using testing::TrayIconRequests;
using Request = RecordingNotifyIconShell::Request;
namespace flags = notify_icon_flags;

// One refused request: an icon on a shell of `version`, shown beforehand when `shownFirst` is set,
// runs `action` while the shell refuses, and `message` is the text that must come out.
struct FailureCase {
    const char* name;
    std::uint16_t version;
    bool shownFirst;
    std::function<void(TTrayIcon*)> action;
    std::string message; // "" when nothing is raised
};

// Each row also builds a TrayFixture of its own, because the shell version differs by row and the
// inherited fixture takes no version from it.
class TrayIconFailures : public TrayIconRequests, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TrayIconFailures, EachRequestRaisesItsOwnMessage) {
    const FailureCase& c = GetParam();
    TrayFixture local(c.version);
    TTrayIcon* icon = c.shownFirst ? local.makeShownIcon() : local.makeIcon();
    // The picture is set before the refusals are armed. On an icon already shown this sends a
    // Modify of its own, which must neither fail nor stay in the record.
    icon->SetIcon(solidIcon(Qt::red));
    local.shell->clearRequests();
    // Ten refusals are more than one action needs. ShowBalloon, for example, makes a hide request
    // before its show request, so one refusal would not cover both.
    local.shell->failNext(ShellError::UnknownIcon, 10);
    EXPECT_EQ(raisedMessage([&] { c.action(icon); }), c.message);
}

// The message depends on the kind of request, not on the property written. SetVisible(false)
// appears twice: version 6 hides by a state change and raises, while version 4 deletes the icon
// and stays silent. A refused tooltip shares its text with a refused add.
INSTANTIATE_TEST_SUITE_P(
    Requests, TrayIconFailures,
    ::testing::Values(FailureCase{"add", 6, false, [](TTrayIcon* icon) { icon->SetVisible(true); },
                                  notify_icon_messages::kCannotRegister},
                      FailureCase{"tooltip", 6, true,
                                  [](TTrayIcon* icon) { icon->SetTipHelp(QStringLiteral("new")); },
                                  notify_icon_messages::kCannotRegister},
                      FailureCase{"hide by state", 6, true, [](TTrayIcon* icon) { icon->SetVisible(false); },
                                  notify_icon_messages::kCannotSwitchIcon},
                      FailureCase{"balloon", 6, true,
                                  [](TTrayIcon* icon) {
                                      icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("a"),
                                                        QStringLiteral("b"), 10);
                                  },
                                  notify_icon_messages::kCannotSwitchBalloon},
                      FailureCase{"hide balloon", 6, true, [](TTrayIcon* icon) { icon->HideBalloon(); },
                                  notify_icon_messages::kCannotSwitchBalloon},
                      FailureCase{"delete", 4, true, [](TTrayIcon* icon) { icon->SetVisible(false); }, ""}),
    [](const auto& row) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "hide by
        // state" becomes "hide_by_state".
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Visible records what was asked for and InTray what the shell holds. A refused add leaves them
// apart, and nothing is tried again until Visible goes through false.
TEST_F(TrayIconRequests, FailedAddLeavesTheIconClaimedUntilVisibleIsToggled) {
    TTrayIcon* icon = fixture.makeIcon();
    icon->SetIcon(solidIcon(Qt::red));
    // NoTray is no time-out, so the add is not retried and the exception comes from the one
    // request. Only this request is refused; the add further down is accepted.
    fixture.shell->failNext(ShellError::NoTray);
    EXPECT_THROW(icon->SetVisible(true), ENotifyIconError);
    EXPECT_TRUE(icon->Visible());
    EXPECT_FALSE(icon->InTray());

    icon->SetVisible(true);
    EXPECT_EQ(fixture.requests().size(), 1u) << "claimed: setting true again does nothing";
    // This drops the claim. With InTray false there is nothing to hide or delete, so the count
    // stays at 1, yet the next SetVisible(true) is a real change again.
    icon->SetVisible(false);
    EXPECT_EQ(fixture.requests().size(), 1u) << "not held: hiding asks nothing";
    icon->SetVisible(true);
    ASSERT_EQ(fixture.requests().size(), 2u);
    EXPECT_EQ(fixture.requests()[1].message, NotifyIconMessage::Add);
    EXPECT_TRUE(icon->InTray());
}

// Covers an add the shell accepts before it has an area to put the icon in. InTray turns true at
// once, InArea only after the placement, and WaitingForArea marks the time between.
TEST_F(TrayIconRequests, AnIconHeldWithoutAnAreaIsInTheAreaOnlyOncePlaced) {
    TTrayIcon* icon = fixture.makeIcon();
    icon->SetIcon(solidIcon(Qt::red));
    int placed = 0;
    icon->SetOnPlaced([&](TTrayIcon*) { ++placed; });
    // Placing is no user's action: a disabled icon hears of it too.
    icon->SetEnabled(false);
    // This has to come before SetVisible, so that the add already finds no area.
    fixture.shell->setNoAreaYet(true);
    icon->SetVisible(true);
    EXPECT_TRUE(icon->InTray());
    EXPECT_TRUE(icon->WaitingForArea());
    EXPECT_FALSE(icon->InArea());
    // The tooltip goes to the shell, which keeps it for the place.
    icon->SetTipHelp(QStringLiteral("waiting"));
    EXPECT_EQ(fixture.requests().back().message, NotifyIconMessage::Modify);

    ASSERT_TRUE(fixture.shell->placeWaiting(icon->IconID()));
    EXPECT_EQ(placed, 1);
    EXPECT_FALSE(icon->WaitingForArea());
    EXPECT_TRUE(icon->InArea());
    // The first placement ended the wait, so a second one finds no waiting icon and returns false.
    // The counter staying at 1 shows that the handler was not called again.
    EXPECT_FALSE(fixture.shell->placeWaiting(icon->IconID())) << "placed twice";
    EXPECT_EQ(placed, 1);
}

TEST_F(TrayIconRequests, FailedDeleteStillCountsTheIconAsGone) {
    // Version 4 makes hiding a Delete; from version 5 on it would be a Modify of the state.
    TrayFixture local(4);
    TTrayIcon* icon = local.makeShownIcon();
    local.shell->failNext(ShellError::UnknownIcon);
    icon->SetVisible(false);
    EXPECT_FALSE(icon->InTray());
    // The destructor sends a Delete only for an icon still counted as held. The refused Delete has
    // already cleared that, so the record keeps a single entry.
    delete icon;
    EXPECT_EQ(messagesOf(local.requests()), std::vector{NotifyIconMessage::Delete}) << "no second delete";
}

// A scripted run of one SetVisible(true). The shell takes `script` one answer per request, adds
// and probes alike, and `expected` lists the requests that must result.
struct RetryCase {
    const char* name;
    bool timeoutRetry;
    std::vector<RecordingNotifyIconShell::Answer> script;
    std::vector<NotifyIconMessage> expected;
    std::size_t pauses;
    bool raises;
};

class TrayIconAddRetry : public TrayIconRequests, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(TrayIconAddRetry, TimedOutAddsAreRetriedWithOneProbe) {
    const RetryCase& c = GetParam();
    // The second argument switches the retry on time-outs on or off for this fixture.
    TrayFixture local(6, c.timeoutRetry);
    TTrayIcon* icon = local.makeIcon();
    icon->SetIcon(solidIcon(Qt::red));
    for (const auto& answer : c.script) {
        local.shell->answerNext(answer);
    }
    const std::string message = raisedMessage([&] { icon->SetVisible(true); });
    EXPECT_EQ(message, c.raises ? notify_icon_messages::kCannotRegister : "");
    EXPECT_EQ(messagesOf(local.requests()), c.expected);
    EXPECT_EQ(local.pauses.size(), c.pauses);
    // The fixture records the pauses, so their number and length can be checked: 100 ms each,
    // without growing between tries.
    for (const auto pause : local.pauses) {
        EXPECT_EQ(pause, std::chrono::milliseconds(100));
    }
    EXPECT_EQ(icon->InTray(), !c.raises);
}

constexpr RecordingNotifyIconShell::Answer kTimedOut{false, ShellError::Timeout};
constexpr RecordingNotifyIconShell::Answer kRefused{false, ShellError::NoTray};
constexpr RecordingNotifyIconShell::Answer kDone{true, ShellError::None};
constexpr auto kAdd = NotifyIconMessage::Add;
// The probe is a Modify: if the shell accepts it, the icon was added although the add reported a
// time-out.
constexpr auto kProbe = NotifyIconMessage::Modify;

// The probe follows the first pause only. When everything times out, the first add, the probe and
// five more adds use up the seven answers, with five pauses. Success on the third add takes add,
// pause, probe, add, pause, add: two pauses. Any other error, or a fixture without the retry, ends
// after one add.
INSTANTIATE_TEST_SUITE_P(
    Script, TrayIconAddRetry,
    ::testing::Values(RetryCase{"keeps_timing_out",
                                true,
                                std::vector(7, kTimedOut),
                                {kAdd, kProbe, kAdd, kAdd, kAdd, kAdd, kAdd},
                                5,
                                true},
                      RetryCase{"probe_finds_the_icon", true, {kTimedOut, kDone}, {kAdd, kProbe}, 1, false},
                      RetryCase{"third_add_succeeds",
                                true,
                                {kTimedOut, kTimedOut, kTimedOut, kDone},
                                {kAdd, kProbe, kAdd, kAdd},
                                2,
                                false},
                      RetryCase{"other_error", true, {kRefused}, {kAdd}, 0, true},
                      RetryCase{"timeout_before_xp", false, {kTimedOut}, {kAdd}, 0, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TrayIconRequests, AnIconFoundByTheProbeCanBeHiddenLater) {
    TTrayIcon* icon = fixture.makeIcon();
    icon->SetIcon(solidIcon(Qt::red));
    // Only the add is scripted. With no answers left the shell accepts, so the probe finds the
    // icon and no second add follows.
    fixture.shell->answerNext(kTimedOut);
    icon->SetVisible(true);
    icon->SetVisible(false);
    // Add, probe and hide. The hide being a state change shows that an icon found by the probe
    // counts as held, just like one whose add succeeded.
    ASSERT_EQ(fixture.requests().size(), 3u);
    EXPECT_EQ(fixture.requests()[2].data.flags, flags::kState);
    EXPECT_EQ(fixture.requests()[2].data.state, notify_icon_state::kHidden);
}

} // namespace
} // namespace vexa
