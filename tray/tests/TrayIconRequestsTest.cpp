// The requests a TTrayIcon makes of its notify-icon shell, recorded by the fake shell.
#include "TrayIconRequests.h"

#include "CallbackWindow.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::messagesOf;
using testing::raisedMessage;
using testing::solidIcon;
using testing::TrayFixture;
using testing::TrayIconRequests;
using Request = RecordingNotifyIconShell::Request;
namespace flags = notify_icon_flags;

// A new component is registered and the callback window exists under the form before anything is
// shown. The shell hears nothing until the icon becomes visible.
TEST_F(TrayIconRequests, NewComponentHasTheDefaultsAndMakesNoRequest) {
    TTrayIcon* icon = fixture.makeIcon();
    EXPECT_EQ(icon->TipHelp(), "TipHelp");
    EXPECT_EQ(icon->AnimateRate(), 500);
    EXPECT_TRUE(icon->AutoPopup());
    EXPECT_TRUE(icon->Enabled());
    EXPECT_FALSE(icon->Visible());
    EXPECT_FALSE(icon->FormActiveByMouseup());
    EXPECT_TRUE(icon->Icon().isNull());
    EXPECT_EQ(icon->BalloonTimeout(), 10);
    EXPECT_EQ(icon->BalloonIcon(), TBalloonInfoIconFlag::biifNone);
    EXPECT_TRUE(icon->BalloonTitle().isEmpty());
    EXPECT_TRUE(icon->BalloonText().isEmpty());
    EXPECT_FALSE(icon->InTray());
    EXPECT_EQ(TrayIconList().find(icon->IconID()), icon);
    EXPECT_NE(CallbackWindow(), nullptr);
    EXPECT_EQ(CallbackWindow()->parent(), fixture.form.get());
    EXPECT_TRUE(fixture.requests().empty());
}

TEST_F(TrayIconRequests, AnimateRateHasAFloorOfTenMilliseconds) {
    TTrayIcon* icon = fixture.makeIcon();
    // Pairs of written and stored values. Anything below 10 is raised to 10, negative values
    // included, and 11 shows that values above the floor are kept as they are, not rounded.
    const std::pair<int, int> cases[] = {{5, 10}, {9, 10}, {10, 10}, {11, 11}, {-3, 10}, {750, 750}};
    for (const auto& [written, stored] : cases) {
        icon->SetAnimateRate(written);
        EXPECT_EQ(icon->AnimateRate(), stored) << "written " << written;
    }
}

TEST_F(TrayIconRequests, AddSendsTheWholeRecordForTheShellVersion) {
    struct Case {
        std::uint16_t version;
        std::uint32_t size;
    };
    // The record size has two values: 488 from version 5 on and 88 below it. Version 0 is treated
    // like the old shells. The version is fixed when the fixture is built, so each round needs a
    // new one.
    for (const Case& c : {Case{6, 488}, Case{5, 488}, Case{4, 88}, Case{0, 88}}) {
        TrayFixture local(c.version);
        TTrayIcon* icon = local.makeIcon();
        const QIcon picture = solidIcon(Qt::blue);
        icon->SetIcon(picture);
        icon->SetVisible(true);
        ASSERT_EQ(local.requests().size(), 1u) << "version " << c.version;
        const Request& add = local.requests()[0];
        EXPECT_EQ(add.message, NotifyIconMessage::Add);
        EXPECT_EQ(add.data.size, c.size);
        // All three parts are sent in one request, so the shell has the callback, the picture and
        // the tooltip from the start.
        EXPECT_EQ(add.data.flags, flags::kMessage | flags::kIcon | flags::kTip);
        EXPECT_EQ(add.data.callbackMessage, 0x4C8u);
        EXPECT_EQ(add.data.id, icon->IconID());
        EXPECT_EQ(add.data.window, CallbackWindow());
        // QIcon has no equality operator. Copies of one icon share their cacheKey, so equal keys
        // show that this very picture arrived.
        EXPECT_EQ(add.data.icon.cacheKey(), picture.cacheKey());
        EXPECT_EQ(add.data.tip, "TipHelp");
        EXPECT_TRUE(icon->InTray());
    }
}

// What hiding and showing again must send for one shell version, and whether the shell still holds
// the icon in between.
struct VisibilityCase {
    std::uint16_t version;
    std::vector<NotifyIconMessage> hideThenShow;
    bool inTrayWhileHidden;
};

class TrayIconVisibility : public TrayIconRequests, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(TrayIconVisibility, HidingKeepsOrDeletesTheIconByShellVersion) {
    TrayFixture local(GetParam().version);
    TTrayIcon* icon = local.makeShownIcon();
    icon->SetVisible(false);
    EXPECT_EQ(icon->InTray(), GetParam().inTrayWhileHidden);
    icon->SetVisible(true);
    EXPECT_TRUE(icon->InTray());
    EXPECT_EQ(messagesOf(local.requests()), GetParam().hideThenShow);
    // Only the state change carries these fields. Below version 5 the two requests are a Delete
    // and an Add, which have no state to compare.
    if (GetParam().version >= 5) {
        const Request& hide = local.requests()[0];
        const Request& show = local.requests()[1];
        EXPECT_EQ(hide.data.flags, flags::kState);
        EXPECT_EQ(hide.data.state, 1u);
        // The mask is 3 in both requests; only the state differs, 1 to hide and 0 to show.
        EXPECT_EQ(hide.data.stateMask, 3u);
        EXPECT_EQ(show.data.flags, flags::kState);
        EXPECT_EQ(show.data.state, 0u);
        EXPECT_EQ(show.data.stateMask, 3u);
        EXPECT_EQ(show.data.id, icon->IconID());
    }
}

// Version 6 keeps the hidden icon in the tray and changes its state twice. Version 4 gives it up
// and has to add it anew.
INSTANTIATE_TEST_SUITE_P(
    ShellVersions, TrayIconVisibility,
    ::testing::Values(VisibilityCase{6, {NotifyIconMessage::Modify, NotifyIconMessage::Modify}, true},
                      VisibilityCase{4, {NotifyIconMessage::Delete, NotifyIconMessage::Add}, false}));

TEST_F(TrayIconRequests, WritingTheSameVisibleValueMakesNoRequest) {
    TTrayIcon* icon = fixture.makeShownIcon();
    icon->SetVisible(true);
    EXPECT_TRUE(fixture.requests().empty());
}

// No own, form or application picture is set here, so SetVisible(true) is dropped and Visible
// stays false. A refused add differs: it leaves Visible true. The test relies on TearDown clearing
// the application's icon after each case.
TEST_F(TrayIconRequests, WithoutAnyPictureTheIconCannotBecomeVisible) {
    TTrayIcon* icon = fixture.makeIcon();
    icon->SetVisible(true);
    EXPECT_FALSE(icon->Visible());
    EXPECT_TRUE(fixture.requests().empty());
}

TEST_F(TrayIconRequests, PictureIsTheOwnIconThenTheFormsThenTheApplications) {
    const QIcon own = solidIcon(Qt::red);
    const QIcon formIcon = solidIcon(Qt::green);
    const QIcon appIcon = solidIcon(Qt::blue);
    // Which pictures exist in a round, whether the form itself owns the icon, and the picture that
    // must reach the shell.
    struct Case {
        const char* name;
        bool withOwn;
        bool withForm;
        bool withApp;
        bool ownerIsForm;
        const QIcon* expected;
    };
    const Case cases[] = {
        {"all three", true, true, true, true, &own},
        {"form and application", false, true, true, true, &formIcon},
        {"application only", false, false, true, true, &appIcon},
        {"owner is no form", false, true, true, false, &appIcon},
    };
    for (const Case& c : cases) {
        TrayFixture local;
        // The application's icon outlives the fixture, so every round writes it, with an empty one
        // where none is wanted, and clears it at the end.
        QApplication::setWindowIcon(c.withApp ? appIcon : QIcon());
        if (c.withForm) {
            local.form->setWindowIcon(formIcon);
        }
        QObject plainOwner;
        // Declared after the fixture, so it is destroyed first and leaves its parent. In the other
        // order the form would delete an object that lives on the stack.
        QWidget childWidget(local.form.get());
        // The child widget stands inside the form but is not the form. As owner it makes the
        // form's picture drop out, and the application's is used although the form has one.
        TTrayIcon* icon =
            local.makeIcon(c.ownerIsForm ? static_cast<QObject*>(local.form.get()) : &childWidget);
        if (c.withOwn) {
            icon->SetIcon(own);
        }
        icon->SetVisible(true);
        ASSERT_EQ(local.requests().size(), 1u) << c.name;
        EXPECT_EQ(local.requests()[0].data.icon.cacheKey(), c.expected->cacheKey()) << c.name;
        QApplication::setWindowIcon(QIcon());
    }
}

TEST_F(TrayIconRequests, EmptyingTheIconFallsBackToTheFormsPicture) {
    const QIcon formIcon = solidIcon(Qt::green);
    fixture.form->setWindowIcon(formIcon);
    TTrayIcon* icon = fixture.makeShownIcon();
    // Removing the own picture does not hide the icon. The picture is chosen again, and the form's
    // goes out as a Modify.
    icon->SetIcon(QIcon());
    // Icon() reports only the own picture. The one borrowed from the form appears in the request
    // but is never stored as the property.
    EXPECT_TRUE(icon->Icon().isNull());
    ASSERT_EQ(fixture.requests().size(), 1u);
    EXPECT_EQ(fixture.requests()[0].message, NotifyIconMessage::Modify);
    EXPECT_EQ(fixture.requests()[0].data.icon.cacheKey(), formIcon.cacheKey());
}

TEST_F(TrayIconRequests, RefillingTheIconIsShownAtOnceOnlyWhileInTheArea) {
    TTrayIcon* icon = fixture.makeIcon();
    const QIcon first = solidIcon(Qt::red);
    const QIcon second = solidIcon(Qt::yellow);
    icon->SetIcon(first);
    // The picture is only stored while the icon is absent; the add below sends it.
    EXPECT_TRUE(fixture.requests().empty()) << "absent: nothing is sent";

    icon->SetVisible(true);
    icon->SetIcon(first);
    // The count of 1 is the add alone. Writing the picture already held is recognised and dropped.
    EXPECT_EQ(fixture.requests().size(), 1u) << "the same picture again sends nothing";

    icon->SetIcon(second);
    ASSERT_EQ(fixture.requests().size(), 2u);
    const Request& modify = fixture.requests()[1];
    EXPECT_EQ(modify.message, NotifyIconMessage::Modify);
    // A change of picture sends the same three parts as an add, so the unchanged tooltip goes
    // along.
    EXPECT_EQ(modify.data.flags, flags::kMessage | flags::kIcon | flags::kTip);
    EXPECT_EQ(modify.data.icon.cacheKey(), second.cacheKey());
    EXPECT_EQ(modify.data.tip, "TipHelp");
}

TEST_F(TrayIconRequests, TooltipChangesAreSentOnceAndOnlyWhenTheyDiffer) {
    TTrayIcon* icon = fixture.makeShownIcon();
    const QString seventy(70, QLatin1Char('a'));
    icon->SetTipHelp(seventy);
    // The text is cut when it is stored, not only when it is sent, so the getter returns 63
    // characters of the 70 written.
    EXPECT_EQ(icon->TipHelp(), QString(63, QLatin1Char('a')));
    // This text has 84 characters but the same first 63 bytes. It is compared after the cut, finds
    // the stored tooltip unchanged and sends nothing.
    icon->SetTipHelp(seventy + QStringLiteral("different tail"));
    ASSERT_EQ(fixture.requests().size(), 1u) << "same first 63 bytes: no second request";
    EXPECT_EQ(fixture.requests()[0].message, NotifyIconMessage::Modify);
    EXPECT_EQ(fixture.requests()[0].data.flags, flags::kMessage | flags::kIcon | flags::kTip);
    EXPECT_EQ(fixture.requests()[0].data.tip, QString(63, QLatin1Char('a')));
}

// One call makes two requests: a Modify with empty text and title takes down the old balloon, then
// a second one carries the new texts. The values are also kept in the balloon properties.
TEST_F(TrayIconRequests, ShowBalloonHidesTheOldBalloonThenShowsTheNewOne) {
    TTrayIcon* icon = fixture.makeShownIcon();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("開始"), QStringLiteral("ポート 8080"),
                      10);
    ASSERT_EQ(fixture.requests().size(), 2u);
    const Request& hide = fixture.requests()[0];
    const Request& show = fixture.requests()[1];
    EXPECT_EQ(hide.message, NotifyIconMessage::Modify);
    // Neither balloon request sets the icon or tooltip flag, so they update only the callback and
    // the balloon.
    EXPECT_EQ(hide.data.flags, flags::kMessage | flags::kInfo);
    EXPECT_TRUE(hide.data.info.isEmpty());
    EXPECT_TRUE(hide.data.infoTitle.isEmpty());
    // The timeout is given in seconds and sent in milliseconds, so 10 becomes 10000. The hide
    // request carries it as well.
    EXPECT_EQ(hide.data.timeoutMs, 10000u);
    EXPECT_EQ(show.message, NotifyIconMessage::Modify);
    EXPECT_EQ(show.data.flags, flags::kMessage | flags::kInfo);
    EXPECT_EQ(show.data.infoTitle, QStringLiteral("開始"));
    EXPECT_EQ(show.data.info, QStringLiteral("ポート 8080"));
    EXPECT_EQ(show.data.timeoutMs, 10000u);
    EXPECT_EQ(show.data.infoFlags, 1u);
    EXPECT_EQ(icon->BalloonIcon(), TBalloonInfoIconFlag::biifInfo);
    EXPECT_EQ(icon->BalloonTitle(), QStringLiteral("開始"));
    EXPECT_EQ(icon->BalloonText(), QStringLiteral("ポート 8080"));
}

// Title and text have separate limits: 70 characters of title are cut to 63, and 300 of text to
// 255.
TEST_F(TrayIconRequests, BalloonFieldsAreCutAndAnEmptyTextIsSentAsASpace) {
    TTrayIcon* icon = fixture.makeShownIcon();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifWarning, QString(70, QLatin1Char('t')), QString(), 60);
    // This reference is used only before the next ShowBalloon. New requests can move the recorded
    // elements, so the later checks call back() again.
    const Request& show = fixture.requests().back();
    EXPECT_EQ(show.data.infoTitle, QString(63, QLatin1Char('t')));
    // An empty text is what hides a balloon, so a balloon without text is sent with a single space
    // to be shown at all.
    EXPECT_EQ(show.data.info, " ");
    EXPECT_EQ(show.data.timeoutMs, 60000u);
    EXPECT_EQ(show.data.infoFlags, 2u);

    icon->ShowBalloon(TBalloonInfoIconFlag::biifError, QStringLiteral("t"), QString(300, QLatin1Char('x')),
                      10);
    EXPECT_EQ(fixture.requests().back().data.info, QString(255, QLatin1Char('x')));
    EXPECT_EQ(fixture.requests().back().data.infoFlags, 3u);
}

// For an icon not visible yet, the request that makes it visible takes the place of the one that
// hides the old balloon, so the total is two requests again.
TEST_F(TrayIconRequests, ShowBalloonMakesAnInvisibleIconVisibleFirst) {
    struct Case {
        const char* name;
        // Selects how the icon is out of sight: never added, or added and then hidden by its
        // state. The first needs an Add, the second only a state change.
        bool hiddenByState;
        NotifyIconMessage first;
        std::uint32_t firstFlags;
    };
    const Case cases[] = {
        {"absent", false, NotifyIconMessage::Add, flags::kMessage | flags::kIcon | flags::kTip},
        {"hidden by state", true, NotifyIconMessage::Modify, flags::kState},
    };
    for (const Case& c : cases) {
        TrayFixture local;
        TTrayIcon* icon = local.makeIcon();
        icon->SetIcon(solidIcon(Qt::red));
        if (c.hiddenByState) {
            icon->SetVisible(true);
            icon->SetVisible(false);
            // Drops the add and the hide made while preparing, so that index 0 is the first
            // request of ShowBalloon.
            local.shell->clearRequests();
        }
        icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("title"), QStringLiteral("text"),
                          10);
        ASSERT_EQ(local.requests().size(), 2u) << c.name;
        EXPECT_EQ(local.requests()[0].message, c.first) << c.name;
        EXPECT_EQ(local.requests()[0].data.flags, c.firstFlags) << c.name;
        EXPECT_EQ(local.requests()[1].data.flags, flags::kMessage | flags::kInfo) << c.name;
        EXPECT_EQ(local.requests()[1].data.info, "text") << c.name;
        EXPECT_TRUE(icon->Visible());
    }
}

// Without a picture the icon cannot be made visible, and ShowBalloon stops there: no balloon
// request goes out for an icon the shell does not hold.
TEST_F(TrayIconRequests, ShowBalloonWithoutAnyPictureDoesNothing) {
    TTrayIcon* icon = fixture.makeIcon();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("title"), QStringLiteral("text"), 10);
    EXPECT_FALSE(icon->Visible());
    EXPECT_TRUE(fixture.requests().empty());
}

TEST_F(TrayIconRequests, HideBalloonWhileNotVisibleMakesNoRequest) {
    TTrayIcon* icon = fixture.makeIcon();
    // The icon was never shown, so there can be no balloon to take down. The second half repeats
    // the call on a visible icon and gets exactly one request.
    icon->HideBalloon();
    EXPECT_TRUE(fixture.requests().empty());
    icon->SetIcon(solidIcon(Qt::red));
    icon->SetVisible(true);
    fixture.shell->clearRequests();
    icon->HideBalloon();
    ASSERT_EQ(fixture.requests().size(), 1u);
    EXPECT_EQ(fixture.requests()[0].data.flags, flags::kMessage | flags::kInfo);
    EXPECT_TRUE(fixture.requests()[0].data.info.isEmpty());
}

// Below version 5 both steps of ShowBalloon still reach the shell, but each is the plain record of
// callback, icon and tooltip. The balloon texts are left out, so no field is sent that the old
// record lacks.
TEST_F(TrayIconRequests, BelowVersionFiveBalloonsAreOrdinaryModifies) {
    TrayFixture local(4);
    TTrayIcon* icon = local.makeShownIcon();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("title"), QStringLiteral("text"), 10);
    ASSERT_EQ(messagesOf(local.requests()),
              (std::vector{NotifyIconMessage::Modify, NotifyIconMessage::Modify}));
    for (const Request& request : local.requests()) {
        EXPECT_EQ(request.data.flags, flags::kMessage | flags::kIcon | flags::kTip);
        EXPECT_TRUE(request.data.info.isEmpty());
        EXPECT_TRUE(request.data.infoTitle.isEmpty());
    }
}

// The next identifier follows the last entry. Deleting 3 leaves 2 as the last, so 3 is given out
// again. Deleting 2 leaves 1 and 3, so the next is 4 and the gap stays.
TEST_F(TrayIconRequests, IdentifiersFollowTheLastEntry) {
    TTrayIcon* first = fixture.makeIcon();
    TTrayIcon* second = fixture.makeIcon();
    TTrayIcon* third = fixture.makeIcon();
    EXPECT_EQ(TrayIconList().ids(), (std::vector<std::int32_t>{1, 2, 3}));
    delete third;
    third = fixture.makeIcon();
    EXPECT_EQ(third->IconID(), 3) << "an identifier freed at the end is used again";
    delete second;
    EXPECT_EQ(fixture.makeIcon()->IconID(), 4) << "one freed in the middle is not";
    EXPECT_EQ(TrayIconList().ids(), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(TrayIconList().find(first->IconID()), first);
    EXPECT_EQ(TrayIconList().find(2), nullptr);
}

TEST_F(TrayIconRequests, TheHundredAndFirstComponentIsRefused) {
    for (int i = 0; i < 100; ++i) {
        fixture.makeIcon();
    }
    // Kept for comparison: the refused component must leave the registry exactly as it was.
    const std::vector<std::int32_t> before = TrayIconList().ids();
    EXPECT_EQ(raisedMessage([&] { fixture.makeIcon(); }), notify_icon_messages::kCannotRegister);
    EXPECT_EQ(TrayIconList().ids(), before);
    // The form counts 100 children too, so the component whose construction failed has not stayed
    // behind as the form's child.
    EXPECT_EQ(fixture.form->findChildren<TTrayIcon*>().size(), 100);
}

// The Delete depends on whether the shell holds the icon, not on whether it can be seen: one
// hidden by state must still be deleted, one never added needs nothing.
TEST_F(TrayIconRequests, DestructionRemovesTheIconFromEveryState) {
    struct Case {
        const char* name;
        std::function<void(TTrayIcon*)> prepare;
        std::vector<NotifyIconMessage> expected;
    };
    const Case cases[] = {
        {"absent", [](TTrayIcon*) {}, {}},
        {"shown", [](TTrayIcon* icon) { icon->SetVisible(true); }, {NotifyIconMessage::Delete}},
        {"hidden by state",
         [](TTrayIcon* icon) {
             icon->SetVisible(true);
             icon->SetVisible(false);
         },
         {NotifyIconMessage::Delete}},
    };
    for (const Case& c : cases) {
        TrayFixture local;
        TTrayIcon* icon = local.makeIcon();
        icon->SetIcon(solidIcon(Qt::red));
        c.prepare(icon);
        // Read before the deletion, since the component cannot be asked afterwards.
        const std::int32_t id = icon->IconID();
        local.shell->clearRequests();
        delete icon;
        EXPECT_EQ(messagesOf(local.requests()), c.expected) << c.name;
        // The absent case leaves no request, so there is no first element to look at.
        if (!c.expected.empty()) {
            EXPECT_EQ(local.requests()[0].data.id, id) << c.name;
        }
        EXPECT_EQ(TrayIconList().find(id), nullptr) << c.name;
    }
}

// Between ReadState and Loaded the setters only store values. Loaded then makes one add from the
// final values, so their order in the stored layout does not matter.
TEST_F(TrayIconRequests, LoadingAppliesTheStoredValuesThenAdds) {
    TTrayIcon* icon = fixture.makeIcon();
    // Starting a load clears the default "TipHelp", which would otherwise look like a stored
    // tooltip.
    icon->ReadState();
    EXPECT_TRUE(icon->TipHelp().isEmpty()) << "a stored layout without a tooltip leaves it empty";
    icon->SetIcon(solidIcon(Qt::red));
    icon->SetVisible(true);
    EXPECT_TRUE(icon->Visible());
    EXPECT_TRUE(fixture.requests().empty()) << "during a load Visible only stores";
    icon->Loaded();
    ASSERT_EQ(fixture.requests().size(), 1u);
    EXPECT_EQ(fixture.requests()[0].message, NotifyIconMessage::Add);
    // The tooltip is empty, so its flag is missing from the add.
    EXPECT_EQ(fixture.requests()[0].data.flags, flags::kMessage | flags::kIcon);
}

// A load can call ReadState more than once before Loaded. Only the first call empties the tooltip;
// a later one must keep what an earlier pass has stored. Loaded ends the load, so the next
// ReadState counts as a first one again.
TEST_F(TrayIconRequests, OnlyTheFirstPassOfALoadEmptiesTheTooltip) {
    TTrayIcon* icon = fixture.makeIcon();
    icon->ReadState();
    icon->SetTipHelp(QStringLiteral("stored"));
    icon->ReadState();
    icon->Loaded();
    EXPECT_EQ(icon->TipHelp(), "stored");
    EXPECT_TRUE(fixture.requests().empty()) << "not visible: the add does nothing";
    icon->ReadState();
    EXPECT_TRUE(icon->TipHelp().isEmpty()) << "a new load empties it again";
    icon->Loaded();
}

// The component does not own its menus and image list and must drop its pointers when they are
// destroyed. One menu serves both buttons here, so its end has to clear both properties.
TEST_F(TrayIconRequests, DestroyedMenusAndImageListsAreForgotten) {
    TTrayIcon* icon = fixture.makeIcon();
    auto* menu = new QMenu;
    auto* other = new QMenu;
    auto* images = new TrayImageList;
    icon->SetLBPopupMenu(menu);
    icon->SetRBPopupMenu(menu);
    icon->SetAnimateIcons(images);
    // A menu that was never assigned goes first, to show that only the destruction of the assigned
    // one clears a property.
    delete other;
    EXPECT_EQ(icon->LBPopupMenu(), menu);
    delete menu;
    EXPECT_EQ(icon->LBPopupMenu(), nullptr);
    EXPECT_EQ(icon->RBPopupMenu(), nullptr);
    delete images;
    EXPECT_EQ(icon->AnimateIcons(), nullptr);
}

TEST_F(TrayIconRequests, AnimationSendsItsFramesAndHoldsBackIconChanges) {
    TTrayIcon* icon = fixture.makeShownIcon();
    // The list lives on the stack and outlasts the icon, which is deleted at the end of the test
    // while still animating with it.
    TrayImageList frames;
    const QIcon frame0 = solidIcon(Qt::cyan);
    const QIcon frame1 = solidIcon(Qt::magenta);
    frames.add(frame0);
    frames.add(frame1);
    icon->SetAnimateIcons(&frames);
    // The shortest rate allowed, so that the wait for the second frame is brief.
    icon->SetAnimateRate(10);
    icon->StartAnimation();
    ASSERT_TRUE(icon->Animating());
    ASSERT_FALSE(fixture.requests().empty());
    // The first frame is sent by StartAnimation itself, without waiting for a timer step.
    EXPECT_EQ(fixture.requests()[0].data.icon.cacheKey(), frame0.cacheKey());

    TrayImageList otherList;
    icon->SetAnimateIcons(&otherList);
    EXPECT_EQ(icon->AnimateIcons(), &frames) << "the list cannot change while the animation runs";

    // The frames step on the main thread's timer.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Searches the whole record rather than its last entry, because the animation may have
        // stepped on to another frame by the time the condition is checked.
        return std::any_of(fixture.requests().begin(), fixture.requests().end(),
                           [&](const Request& r) { return r.data.icon.cacheKey() == frame1.cacheKey(); });
    }));
    // Stopping sends the own picture once more; without that the last frame would stay in the
    // tray.
    icon->StopAnimation();
    EXPECT_EQ(fixture.requests().back().data.icon.cacheKey(), icon->Icon().cacheKey())
        << "the own icon again";

    // While animating without passing changes, a new Icon is held back until the animation stops.
    fixture.shell->clearRequests();
    // At 100 seconds a frame no timer step falls into the rest of the test, so a recorded request
    // can come only from the calls made here.
    icon->SetAnimateRate(100000);
    icon->StartAnimation();
    // Starting sends the first frame; this removes it, so that the check below sees only what
    // SetIcon does.
    fixture.shell->clearRequests();
    icon->SetIcon(solidIcon(Qt::darkGreen));
    EXPECT_TRUE(fixture.requests().empty());
    icon->StopAnimation();
    // With true, changes are passed on during the animation. The new picture then causes a
    // request, but that request shows the current frame; the gray icon is only stored.
    icon->StartAnimation(true);
    fixture.shell->clearRequests();
    icon->SetIcon(solidIcon(Qt::gray));
    ASSERT_EQ(fixture.requests().size(), 1u) << "passed on, showing the current frame";
    EXPECT_EQ(fixture.requests()[0].data.icon.cacheKey(), frame0.cacheKey());
    delete icon; // stops the animation and removes the icon
    // The Delete must be the last request: once the icon is removed, stopping the animation may
    // send nothing more.
    EXPECT_EQ(fixture.requests().back().message, NotifyIconMessage::Delete);
}

} // namespace
} // namespace vexa
