// The Wayland back end against a real screen-casting stack: the real xdg-desktop-portal on a
// private bus, real PipeWire and WirePlumber, and a ScreenCast backend that shows known pictures.
#include "PortalScreenSource.h"

#include "CaptureError.h"
#include "PortalTestDesktop.h"
#include "ScreenSources.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <set>
#include <spa/param/video/raw.h>
#include <string_view>
#include <sys/stat.h>

namespace vexa {
namespace {

using testing::CastPicture;
using testing::CastRecord;
using testing::PortalTestDesktop;

constexpr std::chrono::milliseconds kShortWait{300};
constexpr std::chrono::seconds kChangeWait{20};

const std::vector<int> kRed{220, 20, 30};
const std::vector<int> kBlue{10, 40, 200};
const std::vector<int> kGreen{30, 200, 60};
const std::vector<int> kWhite{250, 250, 250};

/// {red, green, blue} of one pixel of a BGRX frame.
std::vector<int> colourAt(const FrameView& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + x * 4;
    return {pixel[2], pixel[1], pixel[0]};
}

class PortalScreenSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop = new PortalTestDesktop(CastPicture::halves(320, 200, kRed, kBlue));
    }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override {
        backend().setConsent(true);
        backend().setHoldFrames(false);
        backend().showPicture(CastPicture::halves(320, 200, kRed, kBlue));
    }

    static testing::TestScreenCastBackend& backend() { return desktop->backend(); }
    static std::filesystem::path tokenFile() {
        return desktop->stateFolder() / "vexa" / "screencast-restore-token";
    }

    static std::shared_ptr<PortalScreenCast>
    newCast(std::chrono::milliseconds frameWait = std::chrono::seconds(10)) {
        return std::make_shared<PortalScreenCast>(
            PortalScreenCast::Options{frameWait, tokenFile(), {}, "", {}});
    }

    /// Grabs until the frame shows `left` and `right` halves (or the wait ends); returns the last frame's
    /// size.
    static std::pair<int, int> grabUntil(PortalScreenSource& source, const std::vector<int>& left,
                                         const std::vector<int>& right) {
        const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
        FrameView frame;
        do {
            frame = source.grabPrimaryMonitor();
            if (colourAt(frame, 0, 0) == left &&
                colourAt(frame, frame.width - 1, frame.height - 1) == right) {
                break;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(colourAt(frame, 0, 0), left);
        EXPECT_EQ(colourAt(frame, frame.width - 1, frame.height - 1), right);
        return {frame.width, frame.height};
    }

    /// The text of the CaptureError a grab throws, or "" when it succeeds.
    static std::string grabFailure(PortalScreenSource& source) {
        try {
            source.grabPrimaryMonitor();
        } catch (const CaptureError& failure) {
            return failure.what();
        }
        return {};
    }

    static PortalTestDesktop* desktop;
};

PortalTestDesktop* PortalScreenSourceTest::desktop = nullptr;

TEST_F(PortalScreenSourceTest, ServesTheDesktopsPictureInEveryFormatAndSize) {
    auto cast = newCast();
    cast->start();
    PortalScreenSource source(cast);
    const FrameView frame = source.grabPrimaryMonitor();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    EXPECT_EQ(colourAt(frame, 10, 10), kRed);
    EXPECT_EQ(colourAt(frame, 300, 190), kBlue);

    const CastRecord record = backend().record();
    EXPECT_EQ(record.lastTypes, 1u) << "one monitor";
    EXPECT_EQ(record.lastCursorMode, 1u) << "cursor hidden, as the X11 back end shows it";
    EXPECT_EQ(record.lastPersistMode, 2u) << "consent kept until revoked";
    EXPECT_EQ(record.lastParentWindow, "") << "no window to put the dialog over";

    struct Row {
        std::uint32_t format;
        int width;
        int height;
    };
    // Each row changes the size mid-stream, and the desktop renegotiates in the row's format.
    const Row rows[] = {
        {SPA_VIDEO_FORMAT_BGRA, 321, 200}, {SPA_VIDEO_FORMAT_RGBx, 640, 360},
        {SPA_VIDEO_FORMAT_RGBA, 641, 359}, {SPA_VIDEO_FORMAT_xRGB, 64, 48},
        {SPA_VIDEO_FORMAT_xBGR, 320, 201}, {SPA_VIDEO_FORMAT_BGRx, 320, 200},
    };
    bool swap = false;
    for (const Row& row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.format) + " at " + std::to_string(row.width) + "x" +
                     std::to_string(row.height));
        swap = !swap;
        CastPicture picture =
            CastPicture::halves(row.width, row.height, swap ? kGreen : kWhite, swap ? kRed : kGreen);
        picture.spaFormat = row.format;
        backend().showPicture(picture);
        const auto [width, height] = grabUntil(source, swap ? kGreen : kWhite, swap ? kRed : kGreen);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
    }
    EXPECT_EQ(cast->sessionsOpened(), 1) << "one session for every picture";
}

TEST_F(PortalScreenSourceTest, PutsTheShareDialogOverTheProgramsWindow) {
    const ScreenBackEnd& portal = chooseScreenBackEnd({"portal", "", "", {}});
    ASSERT_NE(portal.makeSharedSources, nullptr);
    for (const char* parentWindow : {"x11:4a00007", "wayland:7f1d6c2e-handle", ""}) {
        SCOPED_TRACE(parentWindow);
        const std::unique_ptr<ScreenSource> source =
            portal.makeSharedSources({"portal", "", parentWindow, {}})();
        EXPECT_EQ(colourAt(source->grabPrimaryMonitor(), 10, 10), kRed);
        EXPECT_EQ(backend().record().lastParentWindow, parentWindow);
    }
}

TEST_F(PortalScreenSourceTest, DropsAFrameShorterThanItsSize) {
    auto cast = newCast();
    cast->start();
    PortalScreenSource source(cast);
    grabUntil(source, kRed, kBlue);

    backend().showPicture(CastPicture::halves(320, 200, kWhite, kWhite));
    grabUntil(source, kWhite, kWhite);
    backend().sendShortFrame(); // would be white, half of it
    backend().showPicture(CastPicture::halves(320, 200, kGreen, kGreen));
    const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const FrameView frame = source.grabPrimaryMonitor();
        const std::vector<int> bottom = colourAt(frame, 5, frame.height - 1);
        ASSERT_TRUE(bottom == kWhite || bottom == kGreen) << "a frame with rows from outside its chunk";
        if (colourAt(frame, 0, 0) == kGreen) {
            break;
        }
    }
    EXPECT_EQ(colourAt(source.grabPrimaryMonitor(), 0, 0), kGreen);
}

TEST_F(PortalScreenSourceTest, AnswersInBoundedTimeWhenTheDesktopSendsNoFrame) {
    backend().setHoldFrames(true);
    auto cast = newCast(kShortWait);
    PortalScreenSource source(cast);
    cast->start();
    ASSERT_TRUE(backend().waitFor([](const CastRecord& r) { return r.streaming; }));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NE(grabFailure(source).find("No picture from the desktop's screen cast within 300 ms"),
              std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

    backend().showPicture(CastPicture::halves(320, 200, kGreen, kBlue)); // the screen changes
    grabUntil(source, kGreen, kBlue);
    EXPECT_EQ(cast->sessionsOpened(), 1);
}

TEST_F(PortalScreenSourceTest, KeepsConsentInAUserOnlyFileAndRestoresWithIt) {
    std::filesystem::remove(tokenFile());
    const int promptsBefore = backend().record().prompts;
    {
        auto cast = newCast();
        PortalScreenSource source(cast);
        grabUntil(source, kRed, kBlue);
    }
    EXPECT_EQ(backend().record().prompts, promptsBefore + 1) << "the first session asks the user";
    struct stat file {};
    ASSERT_EQ(::stat(tokenFile().c_str(), &file), 0) << "no restore token kept";
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(tokenFile().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string issued = backend().record().grantsIssued.back();

    for (int again = 0; again < 2; ++again) { // each session hands on a fresh token
        auto cast = newCast();
        PortalScreenSource source(cast);
        grabUntil(source, kRed, kBlue);
        EXPECT_EQ(backend().record().lastRestoreGrant, issued) << "the portal did not get the restore data";
    }
    EXPECT_EQ(backend().record().prompts, promptsBefore + 1) << "asked again although consent was kept";
}

/// The grab's failure once it comes (within kChangeWait), with how it is answered.
std::pair<std::string, ServiceError::Answer> awaitFailure(PortalScreenSource& source) {
    const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            source.grabPrimaryMonitor();
        } catch (const CaptureError& failure) {
            return {failure.what(), failure.answer()};
        }
    }
    return {"", ServiceError::Answer::InternalError};
}

/// The reasons a cast told its owner of.
struct SharingEndings {
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> reasons;
    std::function<void(const std::string&)> recorder() {
        return [this](const std::string& reason) {
            {
                const std::lock_guard lock(mutex);
                reasons.push_back(reason);
            }
            told.notify_all();
        };
    }
    /// The reasons once there is one (the owner hears a moment after the captures), within kChangeWait.
    std::vector<std::string> taken() {
        std::unique_lock lock(mutex);
        told.wait_for(lock, kChangeWait, [&] { return !reasons.empty(); });
        return reasons;
    }
};

TEST_F(PortalScreenSourceTest, AStopFromTheDesktopHoldsAndTheNextCastAsksAgain) {
    const std::string stopped = std::string(kDesktopStoppedSharing) + kUntilStartedAgain;
    struct Row {
        const char* name;
        std::function<void()> stop;
    };
    const Row rows[] = {
        {"session closed", [] { backend().closeSession(); }},
        {"stream removed", [] { backend().endStream(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            auto cast = newCast();
            PortalScreenSource source(cast);
            grabUntil(source, kRed, kBlue);
        }
        ASSERT_TRUE(std::filesystem::exists(tokenFile())) << "no consent kept to begin with";
        SharingEndings endings;
        auto cast = std::make_shared<PortalScreenCast>(
            PortalScreenCast::Options{std::chrono::seconds(10), tokenFile(), {}, "", endings.recorder()});
        PortalScreenSource source(cast);
        grabUntil(source, kRed, kBlue);
        const CastRecord before = backend().record();
        row.stop();
        const auto [failure, answer] = awaitFailure(source);
        EXPECT_EQ(failure, stopped);
        EXPECT_EQ(answer, ServiceError::Answer::Unavailable);
        for (int request = 0; request < 5; ++request) { // at once, and no new session
            EXPECT_EQ(grabFailure(source), stopped);
        }
        EXPECT_EQ(cast->sessionsOpened(), 1);
        EXPECT_EQ(backend().record().sessionsCreated, before.sessionsCreated);
        EXPECT_EQ(endings.taken(), std::vector<std::string>{kDesktopStoppedSharing});
        EXPECT_FALSE(std::filesystem::exists(tokenFile())) << "the kept consent outlived the stop";

        // The person starts the service again: a new cast, which has to ask.
        auto again = newCast();
        PortalScreenSource restarted(again);
        grabUntil(restarted, kRed, kBlue);
        EXPECT_EQ(backend().record().prompts, before.prompts + 1) << "the next start did not ask";
    }
}

TEST_F(PortalScreenSourceTest, ARefusalHoldsWithoutAnotherDialogUntilTheNextCast) {
    backend().revokeGrants();
    backend().setConsent(false);
    const CastRecord before = backend().record();
    SharingEndings endings;
    auto cast = std::make_shared<PortalScreenCast>(
        PortalScreenCast::Options{std::chrono::seconds(10), tokenFile(), {}, "", endings.recorder()});
    PortalScreenSource source(cast);
    const std::string refused =
        "The desktop did not allow sharing the screen (the request was refused or cancelled)";
    const auto [failure, answer] = awaitFailure(source);
    EXPECT_EQ(failure, refused + kUntilStartedAgain);
    EXPECT_EQ(answer, ServiceError::Answer::Unavailable);
    for (int request = 0; request < 5; ++request) {
        EXPECT_EQ(grabFailure(source), refused + kUntilStartedAgain);
    }
    EXPECT_EQ(backend().record().prompts, before.prompts + 1) << "a second dialog";
    EXPECT_EQ(backend().record().refusals, before.refusals + 1);
    EXPECT_EQ(cast->sessionsOpened(), 1);
    EXPECT_EQ(endings.taken(), std::vector<std::string>{refused});

    backend().setConsent(true);
    auto again = newCast();
    PortalScreenSource restarted(again);
    grabUntil(restarted, kRed, kBlue);
    EXPECT_EQ(backend().record().prompts, before.prompts + 2);
}

TEST_F(PortalScreenSourceTest, AFailureInsideACallbackOfPipeWireOrThePortalIsReportedAndRecovered) {
    // Each row makes one call from C code (PipeWire's stream, or GDBus for the portal) throw
    // std::bad_alloc once, as copying a picture of up to 16384 x 16384 pixels may. The program
    // goes on: the next capture reports the failure and the one after that serves from a new
    // session. A failed report of the desktop's Closed still stops sharing: the stream's end,
    // which comes with it, says so.
    const std::string outOfMemory = "The screen cast ran out of memory for the screen's picture";
    const std::string stopped = std::string(kDesktopStoppedSharing) + kUntilStartedAgain;
    struct Row {
        const char* callback;
        bool afterFirstFrame; ///< armed once a picture came, and set off by closing the session
        std::set<std::string> messages;
    };
    const Row rows[] = {
        {"process", false, {outOfMemory}},
        {"param", false, {outOfMemory}},
        {"state", false, {outOfMemory}},
        {"closed", true, {stopped}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.callback);
        std::atomic<bool> armed{!row.afterFirstFrame};
        std::mutex mutex;
        std::condition_variable thrownChanged;
        int thrown = 0;
        bool closing = false;
        const std::string callback = row.callback;
        auto cast = std::make_shared<PortalScreenCast>(PortalScreenCast::Options{
            std::chrono::seconds(10),
            tokenFile(),
            [&](const char* name) {
                std::unique_lock lock(mutex);
                if (name == callback && armed.exchange(false)) {
                    ++thrown;
                    thrownChanged.notify_all();
                    throw std::bad_alloc();
                }
                // The desktop's Closed comes through the portal, after
                // PipeWire has ended the stream: PipeWire's news waits.
                if (closing && std::string_view(name) != "process") {
                    thrownChanged.wait_for(lock, kChangeWait, [&] { return thrown > 0; });
                }
            },
            "",
            {}});
        PortalScreenSource source(cast);
        if (row.afterFirstFrame) {
            grabUntil(source, kRed, kBlue);
            {
                const std::lock_guard lock(mutex);
                closing = true;
                armed = true;
            }
            backend().closeSession();
        }
        std::string failure;
        const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
        while (failure.empty() && std::chrono::steady_clock::now() < deadline) {
            failure = grabFailure(source);
        }
        {
            const std::lock_guard lock(mutex);
            EXPECT_EQ(thrown, 1);
            closing = false;
        }
        EXPECT_EQ(row.messages.count(failure), 1u) << failure;
        if (row.afterFirstFrame) {
            EXPECT_EQ(grabFailure(source), stopped);
            EXPECT_EQ(cast->sessionsOpened(), 1);
            continue;
        }
        grabUntil(source, kRed, kBlue);
        EXPECT_GE(cast->sessionsOpened(), 2);
    }
}

TEST_F(PortalScreenSourceTest, ThreadsOfOneServiceShareOneSessionOpenedAtTheStart) {
    SharedPortalScreenCast service(
        PortalScreenCast::Options{std::chrono::seconds(10), tokenFile(), {}, "", {}});
    const CastRecord before = backend().record();
    {
        const std::unique_ptr<ScreenSource> first = service.makeSource();
        const std::unique_ptr<ScreenSource> second = service.makeSource();
        // Open and streaming before anyone asked for a picture.
        ASSERT_TRUE(backend().waitFor([&](const CastRecord& r) {
            return r.sessionsCreated == before.sessionsCreated + 1 && r.streaming &&
                   r.framesSent > before.framesSent;
        }));
        for (ScreenSource* source : {first.get(), second.get()}) {
            const FrameView frame = source->grabPrimaryMonitor();
            EXPECT_EQ(colourAt(frame, 0, 0), kRed);
            EXPECT_EQ(colourAt(frame, frame.width - 1, 0), kBlue);
        }
        EXPECT_EQ(backend().record().sessionsCreated, before.sessionsCreated + 1);
    }
    // The last source gone, the session is closed on the desktop's side too.
    EXPECT_TRUE(backend().waitFor(
        [&](const CastRecord& r) { return r.sessionsClosedByPortal > before.sessionsClosedByPortal; }));
    const std::unique_ptr<ScreenSource> again = service.makeSource();
    EXPECT_EQ(colourAt(again->grabPrimaryMonitor(), 0, 0), kRed);
    EXPECT_EQ(backend().record().sessionsCreated, before.sessionsCreated + 2);
}

TEST(PortalScreenSourceWithoutDesktop, ExplainsThatThereIsNoSessionBus) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved != nullptr ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexa-bus", 1);
    {
        auto cast = std::make_shared<PortalScreenCast>(
            PortalScreenCast::Options{std::chrono::seconds(10), std::filesystem::path(), {}, "", {}});
        PortalScreenSource source(cast);
        try {
            source.grabPrimaryMonitor();
            ADD_FAILURE() << "a picture without a desktop";
        } catch (const CaptureError& failure) {
            EXPECT_NE(std::string(failure.what()).find("could not connect to the session bus"),
                      std::string::npos)
                << failure.what();
        }
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
}

} // namespace
} // namespace vexa
