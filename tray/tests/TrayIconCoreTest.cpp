// The icon's state machine on a recording shell, free of any toolkit: the requests each property and
// operation makes, the taskbar made anew, and what each notification leads to.
#include "TrayIconCore.h"

#include "NotifyIconError.h"
#include "RecordingTrayShell.h"

#include <gtest/gtest.h>
#include <string>

namespace vexa {
namespace {

using testing::RecordingTrayShell;
namespace flags = notify_icon_flags;
using Kind = TrayReaction::Kind;

/// A shown icon on a recording shell; the add is recorded and the record cleared.
struct ShownIcon {
    // The shell is constructed first because the icon takes it in its constructor. Clearing the
    // requests lets a test index its own from 0, but the shell's count of adds still includes this
    // first one.
    explicit ShownIcon(std::uint16_t version = 6) : shell(version), icon(shell, 7) {
        icon.SetVisible(true);
        shell.requests.clear();
    }
    // Must stay declared above the icon: members are built in this order and destroyed in reverse,
    // so the shell outlives the icon that uses it.
    RecordingTrayShell shell;
    TrayIconCore icon;
};

// The core is built by hand here instead of through ShownIcon, because the first add itself is
// under test.
TEST(TrayIconCore, AnEmptyTooltipIsSentWithoutTheTipFlagOnEveryRequest) {
    RecordingTrayShell shell;
    TrayIconCore icon(shell, 1);
    icon.SetTipHelp("");
    icon.SetVisible(true);
    icon.SetTipHelp("running");
    icon.SetTipHelp("");
    icon.IconChanged();
    // Five calls make four requests: the tooltip set before the icon is visible sends nothing and
    // only shapes the add that follows.
    ASSERT_EQ(shell.requests.size(), 4u);
    const std::uint32_t withTip = flags::kMessage | flags::kIcon | flags::kTip;
    const std::uint32_t withoutTip = flags::kMessage | flags::kIcon;
    const struct {
        NotifyIconMessage message;
        std::uint32_t flags;
        std::string tip;
    } expected[] = {
        {NotifyIconMessage::Add, withoutTip, ""},
        {NotifyIconMessage::Modify, withTip, "running"},
        // The shell keeps what it showed: an empty tooltip changes no tip.
        {NotifyIconMessage::Modify, withoutTip, ""},
        {NotifyIconMessage::Modify, withoutTip, ""},
    };
    // Every request, modifications included, must carry the icon's id and the callback message,
    // whatever property caused it.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(shell.requests[i].message, expected[i].message) << i;
        EXPECT_EQ(shell.requests[i].record.flags, expected[i].flags) << i;
        EXPECT_EQ(shell.requests[i].record.tip, expected[i].tip) << i;
        EXPECT_EQ(shell.requests[i].record.id, 1) << i;
        EXPECT_EQ(shell.requests[i].record.callbackMessage, kTrayCallbackMessage) << i;
    }
}

TEST(TrayIconCore, TextsAreCutToTheirLimitsInWholeCharacters) {
    ShownIcon shown;
    // 21 characters of three bytes: 63 bytes; one more would cross the limit.
    std::string japanese;
    // 22 characters of three bytes make 66 bytes, so the last one has to go as a whole: 21 * 3 =
    // 63.
    for (int i = 0; i < 22; ++i) {
        japanese += "ヴ";
    }
    shown.icon.SetTipHelp(japanese);
    // The property itself holds the cut text, not only the record sent to the shell.
    EXPECT_EQ(shown.icon.TipHelp().size(), 63u);
    shown.icon.ShowBalloon(TBalloonInfoIconFlag::biifWarning, japanese, std::string(300, 'x'), 12);
    // One request for the tooltip, then two for the balloon: an empty one that hides whatever is
    // showing, and the one that shows the new text. The assertion also guards the indexing below.
    ASSERT_EQ(shown.shell.requests.size(), 3u);
    const NotifyIconRecord& show = shown.shell.requests[2].record;
    EXPECT_EQ(show.infoTitle.size(), 63u);
    EXPECT_EQ(show.info, std::string(255, 'x'));
    // The balloon's time is given in seconds and sent in milliseconds: 12 becomes 12000.
    EXPECT_EQ(show.timeoutMs, 12000u);
    EXPECT_EQ(show.infoFlags, 2u);
    EXPECT_EQ(show.flags, flags::kMessage | flags::kInfo);
    const NotifyIconRecord& hide = shown.shell.requests[1].record;
    EXPECT_TRUE(hide.info.empty() && hide.infoTitle.empty());
}

TEST(TrayIconCore, ATaskbarMadeAnewGetsTheIconAgainOrRaisesWhenItRefuses) {
    ShownIcon shown;
    shown.icon.TaskbarCreated();
    ASSERT_EQ(shown.shell.requests.size(), 1u);
    EXPECT_EQ(shown.shell.requests[0].message, NotifyIconMessage::Add);
    EXPECT_TRUE(shown.icon.InTray());
    // One add from ShownIcon's constructor and one for the new taskbar.
    EXPECT_EQ(shown.shell.adds, 2);

    // Just one request is refused, so the later TaskbarCreated call can succeed without resetting
    // the shell.
    shown.shell.failNext(ShellError::NoTray);
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try {
        shown.icon.TaskbarCreated();
        ADD_FAILURE() << "a refused add raises";
    } catch (const ENotifyIconError& error) {
        EXPECT_STREQ(error.what(), notify_icon_messages::kCannotRegister);
    }
    EXPECT_FALSE(shown.icon.InTray()) << "the new taskbar holds no icon";
    EXPECT_TRUE(shown.icon.Visible()) << "claimed: a later taskbar tries again";
    shown.icon.TaskbarCreated();
    EXPECT_TRUE(shown.icon.InTray());

    // A hidden icon stays out of the new taskbar.
    shown.icon.SetVisible(false);
    // Drops the requests made so far, hiding included, so that an empty record proves the new
    // taskbar caused none.
    shown.shell.requests.clear();
    shown.icon.TaskbarCreated();
    EXPECT_TRUE(shown.shell.requests.empty());
    EXPECT_FALSE(shown.icon.InTray());
}

TEST(TrayIconCore, TimedOutAddsAreRetriedThroughTheShell) {
    RecordingTrayShell shell;
    TrayIconCore icon(shell, 1);
    // The three time-outs use up the add, the probe and the second add, which leaves the third add
    // to succeed: four requests in all, with two pauses between attempts.
    shell.failNext(ShellError::Timeout, 3);
    icon.SetVisible(true);
    // add, probe after the first time-out, add, add: the last one succeeds.
    ASSERT_EQ(shell.requests.size(), 4u);
    EXPECT_EQ(shell.requests[1].message, NotifyIconMessage::Modify);
    EXPECT_EQ(shell.pauses.size(), 2u);
    EXPECT_TRUE(icon.InTray());

    // With false as its second argument the shell allows no retry: a single time-out raises after
    // one request. The icon still counts as visible though it is not in the tray, the same state a
    // refused add leaves.
    RecordingTrayShell noRetry(6, false);
    TrayIconCore other(noRetry, 2);
    noRetry.failNext(ShellError::Timeout);
    EXPECT_THROW(other.SetVisible(true), ENotifyIconError);
    EXPECT_EQ(noRetry.requests.size(), 1u);
    EXPECT_TRUE(other.Visible());
    EXPECT_FALSE(other.InTray());
}

TEST(TrayIconCore, ReleaseDeletesTheIconFromEveryStateAndNeverRaises) {
    for (const bool hidden : {false, true}) {
        ShownIcon shown;
        if (hidden) {
            shown.icon.SetVisible(false);
        }
        // Armed after the icon is hidden, so that the failure hits the delete made by Release and
        // not the request that hides. An exception escaping Release would fail the test.
        shown.shell.failNext(ShellError::UnknownIcon);
        shown.shell.requests.clear();
        shown.icon.Release();
        // Release asks for the delete even when the icon is already hidden, and does so once,
        // without retrying after the refusal.
        ASSERT_EQ(shown.shell.requests.size(), 1u) << hidden;
        EXPECT_EQ(shown.shell.requests[0].message, NotifyIconMessage::Delete);
        EXPECT_FALSE(shown.icon.InTray());
    }
}

TEST(TrayIconCore, EachNotificationLeadsToItsReaction) {
    namespace code = tray_notification;
    const TrayListeners none{};
    const TrayListeners menus{.leftMenu = true, .rightMenu = true};
    // Both handlers are set to show which wins: a left release then gives MouseUp and starts no
    // click wait, while OnClick alone starts one.
    const TrayListeners mouseUp{.onMouseUp = true, .onClick = true};
    const TrayListeners click{.onClick = true};
    struct Row {
        std::uint32_t notification;
        TrayListeners listeners;
        TrayReaction reaction;
    };
    // Menus replace only the press of their own button, so the middle button stays a MouseDown
    // even with both menus set. The third value of a reaction is true in the release rows alone,
    // even where the kind is None. Notifications that lead to nothing expect an empty reaction.
    const Row rows[] = {
        {code::kMouseMove, none, {Kind::MouseMove}},
        {code::kLeftButtonDown, none, {Kind::MouseDown, TrayButton::Left}},
        {code::kLeftButtonDown, menus, {Kind::OpenMenu, TrayButton::Left}},
        {code::kRightButtonDown, menus, {Kind::OpenMenu, TrayButton::Right}},
        {code::kMiddleButtonDown, menus, {Kind::MouseDown, TrayButton::Middle}},
        {code::kRightButtonUp, none, {Kind::None, TrayButton::Right, true}},
        {code::kRightButtonUp, mouseUp, {Kind::MouseUp, TrayButton::Right, true}},
        {code::kLeftButtonUp, mouseUp, {Kind::MouseUp, TrayButton::Left, true}},
        {code::kLeftButtonUp, click, {Kind::StartClickWait, TrayButton::Left, true}},
        {code::kLeftButtonUp, none, {Kind::None, TrayButton::Left, true}},
        {code::kLeftButtonDoubleClick, none, {Kind::DoubleClick, TrayButton::Left}},
        {code::kRightButtonDoubleClick, none, {}},
        {code::kMiddleButtonDoubleClick, none, {}},
        {code::kBalloonShow, none, {Kind::BalloonShow}},
        {code::kBalloonHide, none, {Kind::BalloonHide}},
        {code::kBalloonTimeout, none, {Kind::BalloonTimeout}},
        {code::kBalloonUserClick, none, {Kind::BalloonClick}},
        {code::kIconPlaced, none, {Kind::Placed}},
        {0x401, none, {}},
        {0, none, {}},
    };
    // A fresh core for each row keeps a click wait or double click of one row from changing the
    // result of the next.
    for (const Row& row : rows) {
        RecordingTrayShell shell;
        TrayIconCore icon(shell, 1);
        EXPECT_EQ(icon.Notified(row.notification, row.listeners), row.reaction)
            << std::hex << row.notification;
        icon.SetEnabled(false);
        const TrayReaction disabled = icon.Notified(row.notification, row.listeners);
        // A disabled icon answers every notification in the table with an empty reaction, except
        // Placed, which still comes through unchanged.
        EXPECT_EQ(disabled, row.reaction.kind == Kind::Placed ? row.reaction : TrayReaction{})
            << "disabled " << std::hex << row.notification;
    }

    // Without AutoPopup a press is a press.
    RecordingTrayShell shell;
    // The menus are still assigned here, so only the AutoPopup setting can turn OpenMenu back into
    // MouseDown.
    TrayIconCore icon(shell, 1);
    icon.SetAutoPopup(false);
    EXPECT_EQ(icon.Notified(code::kRightButtonDown, menus),
              (TrayReaction{Kind::MouseDown, TrayButton::Right}));
}

TEST(TrayIconCore, ASingleClickIsRaisedOnlyWhenNoDoubleClickCame) {
    namespace code = tray_notification;
    const TrayListeners click{.onClick = true};
    RecordingTrayShell shell;
    TrayIconCore icon(shell, 1);

    // A release, then the wait ends: one click.
    ASSERT_EQ(icon.Notified(code::kLeftButtonUp, click).kind, Kind::StartClickWait);
    // The argument tells the core whether OnClick is still assigned when the wait ends; the result
    // says whether to raise it.
    EXPECT_TRUE(icon.SingleClickDone(true));
    // Release, double click, release: the wait of the first release raises nothing, the second
    // release ends the double click.
    ASSERT_EQ(icon.Notified(code::kLeftButtonUp, click).kind, Kind::StartClickWait);
    icon.Notified(code::kLeftButtonDoubleClick, click);
    // The double click swallows just one release. This one gives None, and the next release below
    // starts a new wait again.
    EXPECT_EQ(icon.Notified(code::kLeftButtonUp, click).kind, Kind::None);
    EXPECT_FALSE(icon.SingleClickDone(true));
    // Disabling drops a waiting click.
    ASSERT_EQ(icon.Notified(code::kLeftButtonUp, click).kind, Kind::StartClickWait);
    icon.SetEnabled(false);
    // Enabling again must not bring the dropped click back. Without this step, the false result
    // could come from the icon merely being disabled when the wait ends.
    icon.SetEnabled(true);
    EXPECT_FALSE(icon.SingleClickDone(true));
    // OnClick unassigned meanwhile: nothing.
    ASSERT_EQ(icon.Notified(code::kLeftButtonUp, click).kind, Kind::StartClickWait);
    EXPECT_FALSE(icon.SingleClickDone(false));
}

} // namespace
} // namespace vexa
