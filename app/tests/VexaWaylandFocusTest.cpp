// vexa on a Wayland desktop: a real headless sway (run as an unprivileged user when the test runs
// as root, since sway refuses root), a private session bus with our own StatusNotifierWatcher
// (the test runs under dbus-run-session), and a window of the test's own that holds the focus and
// gets an xdg-activation token from sway as a launcher does. sway says which window has the focus.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "TestSessionServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr int kWaitMs = 10000;
/// The user sway runs as when the test runs as root: nobody.
constexpr uid_t kSwayUser = 65534;

/// A headless sway in a runtime directory of its own, which gives a window that asks with a valid
/// token the focus.
class Sway {
public:
    Sway() {
        if (!runtime_.isValid()) {
            throw std::runtime_error("no runtime directory for sway");
        }
        QFile config(runtime_.filePath(QStringLiteral("config")));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write("xwayland disable\nfocus_on_window_activation focus\n") < 0) {
            throw std::runtime_error("cannot write sway's configuration");
        }
        config.close();
        std::vector<std::string> command{SWAY_PATH, "-c", config.fileName().toStdString()};
        if (::geteuid() == 0) {
            // The directory stays reachable for this test, which runs as root.
            const std::string path = runtime_.path().toStdString();
            if (::chown(path.c_str(), kSwayUser, kSwayUser) != 0 ||
                ::chown(config.fileName().toLocal8Bit().constData(), kSwayUser, kSwayUser) != 0) {
                throw std::runtime_error("cannot hand sway its runtime directory");
            }
            const std::string id = std::to_string(kSwayUser);
            command.insert(command.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups"});
            command.insert(command.begin(), "/usr/bin/setpriv");
        }
        const std::string program = command.front();
        command.erase(command.begin());
        process_ = std::make_unique<ChildProcess>(
            program, command,
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.path().toStdString()},
                                               {"WLR_BACKENDS", "headless"},
                                               {"WLR_RENDERER", "pixman"},
                                               {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"DISPLAY", ""},
                                               {"SWAYSOCK", ""}});
        // sway is ready once its IPC answers, which it opens after its Wayland socket.
        if (!QTest::qWaitFor(
                [&] {
                    const QStringList sockets =
                        QDir(runtime_.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                    if (sockets.isEmpty()) {
                        return false;
                    }
                    ipcSocket_ = runtime_.filePath(sockets.front());
                    return tree().has_value();
                },
                kWaitMs)) {
            throw std::runtime_error("sway did not start");
        }
    }
    ~Sway() {
        process_->signal(SIGTERM);
        process_->wait();
    }

    /// The path of the Wayland socket, for WAYLAND_DISPLAY.
    std::string waylandDisplay() const {
        return runtime_.filePath(QStringLiteral("wayland-1")).toStdString();
    }

    /// sway's tree of outputs, workspaces and windows, or nothing when it does not answer.
    std::optional<QJsonObject> tree() const {
        QProcess swaymsg;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SWAYSOCK"), ipcSocket_);
        swaymsg.setProcessEnvironment(environment);
        swaymsg.start(QStringLiteral(SWAYMSG_PATH),
                      {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!swaymsg.waitForFinished(kWaitMs) || swaymsg.exitCode() != 0) {
            return std::nullopt;
        }
        const QJsonDocument document = QJsonDocument::fromJson(swaymsg.readAllStandardOutput());
        return document.isObject() ? std::optional(document.object()) : std::nullopt;
    }

    /// The window of process `pid` in the tree, or an empty object.
    static QJsonObject windowOf(const QJsonObject& node, qint64 pid) {
        if (node.value(QStringLiteral("pid")).toInteger(-1) == pid) {
            return node;
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
                if (QJsonObject found = windowOf(child.toObject(), pid); !found.isEmpty()) {
                    return found;
                }
            }
        }
        return {};
    }

    /// True while the window of process `pid` has the focus.
    bool hasFocus(pid_t pid) const {
        const std::optional<QJsonObject> root = tree();
        return root && windowOf(*root, pid).value(QStringLiteral("focused")).toBool();
    }

private:
    QTemporaryDir runtime_;
    QString ipcSocket_;
    std::unique_ptr<ChildProcess> process_;
};

testing::TestSessionServices* sessionServices = nullptr;

class VexaOnWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sessionServices = new testing::TestSessionServices; }
    static void TearDownTestSuite() {
        delete sessionServices;
        sessionServices = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    /// A Wayland client of this test's sway, with `extra` in its environment.
    std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> environment{{"QT_QPA_PLATFORM", "wayland"},
                                                       {"WAYLAND_DISPLAY", sway.waylandDisplay()},
                                                       {"DISPLAY", ""},
                                                       {"XDG_ACTIVATION_TOKEN", ""},
                                                       {"XDG_RUNTIME_DIR", runtime.path().toStdString()},
                                                       {"LSAN_OPTIONS", leakOptions()},
                                                       {"ASAN_OPTIONS", addressOptions()}};
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        return std::make_unique<ChildProcess>(program, arguments, environment);
    }

    /// LeakSanitizer's options for the programs (read only by a sanitized build): Qt's Wayland
    /// platform keeps its globals to the end of the process.
    static std::string leakOptions() {
        std::string options = qEnvironmentVariable("LSAN_OPTIONS").toStdString();
        return (options.empty() ? "" : options + ":") + "suppressions=" QT_WAYLAND_LEAKS_PATH;
    }

    /// The suppressions name Qt's library, which the fast unwinder does not reach through
    /// libwayland-client: the leaks' stacks are taken in full.
    static std::string addressOptions() {
        std::string options = qEnvironmentVariable("ASAN_OPTIONS").toStdString();
        return (options.empty() ? "" : options + ":") + "fast_unwind_on_malloc=0";
    }

    bool focusGoesTo(pid_t pid) {
        return QTest::qWaitFor([&] { return sway.hasFocus(pid); }, kWaitMs);
    }

    Sway sway;
    QTemporaryDir runtime;
};

TEST_F(VexaOnWayland, ASecondCopyWithTheLaunchersTokenBringsTheWindowToTheFocusAndOneWithoutDoesNot) {
    auto first = start(VEXA_PATH, {"/p:0"});
    ASSERT_TRUE(focusGoesTo(first->pid())) << "the window was not shown";

    // Another window takes the focus and gets a token from sway, as a launcher does.
    auto holder = start(FOCUS_HOLDER_PATH, {});
    const std::string token = holder->readLine();
    ASSERT_FALSE(token.empty()) << "sway gave no token";
    ASSERT_TRUE(sway.hasFocus(holder->pid()));

    // Without a token the window stays where it is: the focus is the user's.
    auto plain = start(VEXA_PATH, {});
    ASSERT_TRUE(testing::endsWithin(plain->pid(), 5s)) << "a second copy kept running";
    EXPECT_EQ(plain->wait(), 0);
    // A token that sway never gave changes nothing either. The running copy closes the connection
    // once it has handled the request, and it asks sway for its globals on the way: by then sway
    // has taken every request of the window from before.
    const std::string forged = "foreground forged-token\n";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = runtime.filePath(QStringLiteral("TfrmVexaForm.socket")).toStdString();
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, forged.data(), forged.size()), static_cast<ssize_t>(forged.size()));
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 0) << "the running copy answered";
    ::close(fd);
    EXPECT_TRUE(sway.hasFocus(holder->pid())) << "the window took the focus without a token";
    EXPECT_FALSE(sway.hasFocus(first->pid()));

    // With the launcher's token the window comes to the front and takes the focus.
    auto launched = start(VEXA_PATH, {"/p:0"}, {{"XDG_ACTIVATION_TOKEN", token}});
    ASSERT_TRUE(testing::endsWithin(launched->pid(), 5s)) << "a second copy kept running";
    EXPECT_EQ(launched->wait(), 0);
    EXPECT_TRUE(focusGoesTo(first->pid())) << "the token did not bring the window to the front";

    holder->signal(SIGTERM);
    holder->wait();
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(), 0) << first->readError();
}

} // namespace
} // namespace vexa

int main(int argc, char** argv) {
    if (!vexa::testing::prepareUnknownDesktopSession()) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
