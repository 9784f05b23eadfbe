// vexa-server on a real headless sway with its own screen-casting portal: sway on its software
// renderer, xdg-desktop-portal-wlr (with the shim of ScreencopyShmShim.cpp), the real portal
// frontend, PipeWire and WirePlumber on a private bus. Each output transform is set on sway, and
// /capture must show what sway's own screenshot (grim) shows.
#include "ChildProcess.h"
#include "Eventually.h"
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace vexa {
namespace {

using testing::ChildProcess;

/// The user sway runs as when the test runs as root (sway refuses root): nobody.
constexpr uid_t kSwayUser = 65534;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTolerance = 12;
constexpr std::chrono::seconds kChangeWait{20};
constexpr const char* kPortalWlrName = "org.freedesktop.impl.portal.desktop.wlr";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kWlrPortalFile = "/usr/share/xdg-desktop-portal/portals/wlr.portal";

using Rgb = std::array<int, 3>;
const Rgb kTopLeft{220, 20, 30};
const Rgb kTopRight{30, 200, 60};
const Rgb kBottomLeft{10, 40, 200};
const Rgb kBottomRight{250, 250, 250};

/// A picture as RGB rows.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Rgb at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

/// The desktop's background: four coloured quarters, so that every turn and mirror image shows.
void writeQuarters(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool right = x >= kWidth / 2;
            const Rgb& c =
                y < kHeight / 2 ? (right ? kTopRight : kTopLeft) : (right ? kBottomRight : kBottomLeft);
            out.put(static_cast<char>(c[0])).put(static_cast<char>(c[1])).put(static_cast<char>(c[2]));
        }
    }
}

RgbPicture readPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    RgbPicture picture;
    int maximum = 0;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
    if (magic != "P6" || maximum != 255 ||
        picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
        return {};
    }
    return picture;
}

RgbPicture fromJpeg(const std::string& body) {
    const testing::DecodedJpeg decoded = testing::decodeJpeg(body);
    RgbPicture picture{decoded.width, decoded.height, {}};
    for (int y = 0; y < decoded.height; ++y) {
        for (int x = 0; x < decoded.width; ++x) {
            const std::vector<int> c = decoded.at(x, y);
            picture.rgb.insert(picture.rgb.end(),
                               {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                static_cast<std::uint8_t>(c[2])});
        }
    }
    return picture;
}

bool near(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > kTolerance) {
            return false;
        }
    }
    return true;
}

/// Whether both pictures have one size and agree at the middles of a 4x4 grid.
bool samePicture(const RgbPicture& a, const RgbPicture& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const int x = a.width * (2 * i + 1) / 8;
            const int y = a.height * (2 * j + 1) / 8;
            if (!near(a.at(x, y), b.at(x, y))) {
                return false;
            }
        }
    }
    return true;
}

/// Whether the picture shows the quarters upright.
bool upright(const RgbPicture& p) {
    return p.width > 0 && near(p.at(p.width / 4, p.height / 4), kTopLeft) &&
           near(p.at(3 * p.width / 4, p.height / 4), kTopRight) &&
           near(p.at(p.width / 4, 3 * p.height / 4), kBottomLeft) &&
           near(p.at(3 * p.width / 4, 3 * p.height / 4), kBottomRight);
}

/// Headless sway on the software renderer with the screen-casting stack around it.
class SwayDesktop {
public:
    SwayDesktop() {
        char pattern[] = "/tmp/vexa-sway-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no folder for sway");
        }
        root_ = pattern;
        namespace fs = std::filesystem;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        runtime_ = root_ / "runtime";
        for (const fs::path& folder :
             {runtime_, root_ / "config" / "xdg-desktop-portal-wlr", root_ / "state", root_ / "portals"}) {
            fs::create_directories(folder);
        }
        fs::permissions(runtime_, fs::perms::owner_all);
        writeQuarters(root_ / "background.ppm");
        std::ofstream(root_ / "sway.conf") << "xwayland disable\n"
                                           << "output HEADLESS-1 resolution " << kWidth << 'x' << kHeight
                                           << " bg " << (root_ / "background.ppm").string() << " stretch\n";
        // The frontend finds this desktop's portal alone (not the others installed), and that
        // portal casts the one output without a dialog to choose it.
        fs::copy_file(kWlrPortalFile, root_ / "portals" / "wlr.portal");
        std::ofstream(root_ / "config" / "xdg-desktop-portal-wlr" / "config")
            << "[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n";
        if (::geteuid() == 0 && ::chown(runtime_.c_str(), kSwayUser, kSwayUser) != 0) {
            throw std::runtime_error("cannot hand sway its runtime directory");
        }
        environment_ = {{"XDG_RUNTIME_DIR", runtime_.string()},
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime_ / "bus").string()},
                        {"WAYLAND_DISPLAY", "wayland-1"},
                        {"XDG_CURRENT_DESKTOP", "sway"},
                        {"XDG_SESSION_TYPE", "wayland"},
                        {"XDG_CONFIG_HOME", (root_ / "config").string()},
                        {"XDG_STATE_HOME", (root_ / "state").string()},
                        {"XDG_DESKTOP_PORTAL_DIR", (root_ / "portals").string()},
                        {"DISPLAY", ""},
                        {"SWAYSOCK", ""}};

        std::map<std::string, std::string> swayEnvironment = environment_;
        swayEnvironment.insert(
            {{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}});
        std::vector<std::string> sway{"/usr/bin/sway", "-c", (root_ / "sway.conf").string()};
        if (::geteuid() == 0) {
            const std::string id = std::to_string(kSwayUser);
            sway.insert(sway.begin(),
                        {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        start(sway, swayEnvironment);
        if (!testing::eventually(
                [&] { return swaySocket().has_value() && fs::exists(runtime_ / "wayland-1"); })) {
            throw std::runtime_error("sway did not start");
        }
        start({"/usr/bin/dbus-daemon", "--session", "--nofork",
               "--address=" + environment_.at("DBUS_SESSION_BUS_ADDRESS")},
              environment_);
        if (!testing::eventually([&] { return fs::exists(runtime_ / "bus"); })) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        start({"/usr/bin/pipewire"}, environment_);
        if (!testing::eventually([&] { return fs::exists(runtime_ / "pipewire-0"); })) {
            throw std::runtime_error("PipeWire did not start");
        }
        start({"/usr/bin/wireplumber"}, environment_);
        std::map<std::string, std::string> portalWlrEnvironment = environment_;
        portalWlrEnvironment["LD_PRELOAD"] = VEXA_SCREENCOPY_SHIM;
        start({"/usr/libexec/xdg-desktop-portal-wlr"}, portalWlrEnvironment);
        waitForBusName(kPortalWlrName);
        start({"/usr/libexec/xdg-desktop-portal"}, environment_);
        waitForBusName(kPortalName);
    }

    ~SwayDesktop() {
        for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) {
            (*daemon)->signal(SIGTERM);
            (*daemon)->wait();
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::map<std::string, std::string>& environment() const { return environment_; }

    /// Runs swaymsg with `command`; false when sway refused it.
    bool swaymsg(const std::string& command) const {
        std::map<std::string, std::string> env = environment_;
        env["SWAYSOCK"] = swaySocket().value_or("");
        ChildProcess tool("/usr/bin/swaymsg", {command}, env);
        return tool.wait() == 0;
    }

    /// Paints the background anew and returns sway's screenshot once it shows the background
    /// upright at `width` x `height` (an empty picture when it does not within 20 s). sway copies
    /// a frame for the portal only when it draws the output, and nothing else draws on this still
    /// screen: a picture drawn before the portal asked for its next one would never be sent.
    RgbPicture repaint(int width, int height) const {
        swaymsg("output HEADLESS-1 bg " + (root_ / "background.ppm").string() + " stretch");
        RgbPicture shot;
        const bool shown = testing::eventually([&] {
            shot = screenshot();
            return shot.width == width && shot.height == height && upright(shot);
        });
        return shown ? shot : RgbPicture{};
    }

    /// sway's own screenshot of the whole desktop, at the outputs' scale.
    RgbPicture screenshot() const {
        const std::filesystem::path file = root_ / "grim.ppm";
        ChildProcess grim("/usr/bin/grim", {"-t", "ppm", file.string()}, environment_);
        return grim.wait() == 0 ? readPpm(file) : RgbPicture{};
    }

private:
    void start(const std::vector<std::string>& command,
               const std::map<std::string, std::string>& environment) {
        daemons_.push_back(std::make_unique<ChildProcess>(
            command.front(), std::vector<std::string>(command.begin() + 1, command.end()), environment,
            ChildProcess::Output::Inherited));
    }

    void waitForBusName(const char* name) {
        ChildProcess wait("/usr/bin/gdbus", {"wait", "--session", "--timeout", "20", name}, environment_);
        if (wait.wait() != 0) {
            throw std::runtime_error(std::string(name) + " did not appear on the bus");
        }
    }

    std::optional<std::string> swaySocket() const {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
            if (entry.path().filename().string().starts_with("sway-ipc.")) {
                return entry.path().string();
            }
        }
        return std::nullopt;
    }

    std::filesystem::path root_;
    std::filesystem::path runtime_;
    std::map<std::string, std::string> environment_;
    std::vector<std::unique_ptr<ChildProcess>> daemons_;
};

TEST(SwayScreenCast, EveryOutputTransformComesOutAsSwaysOwnScreenshot) {
    SwayDesktop desktop;
    std::map<std::string, std::string> environment = desktop.environment();
    environment["VEXA_SCREEN"] = "portal";
    environment["LANG"] = "C.UTF-8";
    testing::ServerProcess server(VEXA_SERVER_PATH, {"--port", "0"}, environment);
    ASSERT_NE(server.port(), 0) << server.startLine();

    // Each row's picture has the other orientation than the last row's, so that a picture taken
    // before the change is never taken for one after it.
    const struct {
        const char* transform;
        int scale;
    } rows[] = {{"normal", 1},     {"90", 1},          {"180", 1},         {"270", 1},    {"flipped", 1},
                {"flipped-90", 1}, {"flipped-180", 1}, {"flipped-270", 1}, {"normal", 1}, {"90", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.transform) + " at scale " + std::to_string(row.scale));
        ASSERT_TRUE(desktop.swaymsg("output HEADLESS-1 scale " + std::to_string(row.scale) + " transform " +
                                    row.transform));
        const bool quarterTurn = std::string_view(row.transform).ends_with("90") ||
                                 std::string_view(row.transform).ends_with("270");
        const int width = quarterTurn ? kHeight : kWidth;
        const int height = quarterTurn ? kWidth : kHeight;
        RgbPicture shot;
        RgbPicture captured;
        const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
        do {
            shot = desktop.repaint(width, height);
            const testing::RawResponse response = testing::httpGet(server.port(), "/capture");
            captured = response.statusLine == "HTTP/1.1 200 OK" ? fromJpeg(response.body) : RgbPicture{};
        } while (!samePicture(shot, captured) && std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(shot.width, width) << "sway shows the background upright at the output's size";
        EXPECT_EQ(captured.width, width);
        EXPECT_EQ(captured.height, height);
        EXPECT_TRUE(samePicture(shot, captured)) << "the capture shows what the person sees";
    }

    // Restarted with the consent kept, on a screen where nothing changes: sway sends no picture
    // until something changes, and the answer says so and what to do; then pictures come.
    ASSERT_TRUE(desktop.swaymsg("output HEADLESS-1 scale 1 transform normal"));
    server.process().signal(SIGTERM);
    server.process().wait();
    testing::ServerProcess again(VEXA_SERVER_PATH, {"--port", "0"}, environment);
    ASSERT_NE(again.port(), 0) << again.startLine();
    const testing::RawResponse first = testing::httpGet(again.port(), "/capture");
    if (first.statusLine != "HTTP/1.1 200 OK") {
        EXPECT_NE(first.body.find("move the pointer or change the screen, then ask again"), std::string::npos)
            << first.body;
    }
    std::string lastAnswer;
    EXPECT_TRUE(testing::eventually([&] {
        desktop.repaint(kWidth, kHeight);
        const testing::RawResponse answer = testing::httpGet(again.port(), "/capture");
        lastAnswer = answer.statusLine + "\n" + answer.body;
        return answer.statusLine == "HTTP/1.1 200 OK";
    })) << lastAnswer;
}

} // namespace
} // namespace vexa
