/*
 * Builds a private desktop session for one test program: a temporary folder, a session bus,
 * PipeWire, WirePlumber, the test backend and last the real portal, each step relying on earlier
 * ones. The variables are set in this very process, so the forked daemons inherit them along with
 * the code under test. Daemons are listed as they start, and a failure after that point stops them
 * through the same routine the destructor uses. Their output goes to log files in the folder,
 * which the error messages quote.
 */
#include "PortalTestDesktop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexa::testing {
namespace {

constexpr int kActivatedFd = 3; // SD_LISTEN_FDS_START

std::string systemError(const std::string& step) { return step + ": " + std::strerror(errno); }

/// A listening socket at `path`, handed to PipeWire the way systemd's socket activation does,
/// so that clients can connect before the daemon has finished starting.
int listeningSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        throw std::runtime_error(systemError("socket for PipeWire"));
    }
    // The size check above leaves room for the terminating null copied here.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error(systemError("listen on " + path));
    }
    return fd;
}

} // namespace

PortalTestDesktop::PortalTestDesktop(CastPicture picture) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vexa-portal-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error(systemError("mkdtemp"));
    }
    root_ = pattern;
    for (const char* folder : {"runtime", "data", "state", "config", "portals"}) {
        std::filesystem::create_directory(root_ / folder);
    }
    // The runtime folder must be open to its owner alone (mode 0700), which create_directory does
    // not ensure.
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    // UseIn has to equal XDG_CURRENT_DESKTOP below, or the portal does not pick this backend. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // portal reads it.
    std::ofstream(root_ / "portals" / "vexa-test.portal")
        << "[portal]\n"
        << "DBusName=" << TestScreenCastBackend::kBusName << "\n"
        << "Interfaces=org.freedesktop.impl.portal.ScreenCast\n"
        << "UseIn=vexa-test\n";
    const std::string runtime = (root_ / "runtime").string();
    environment_ = {
        {"XDG_RUNTIME_DIR", runtime},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_STATE_HOME", (root_ / "state").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CURRENT_DESKTOP", "vexa-test"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_DESKTOP_PORTAL_DIR", (root_ / "portals").string()},
    };
    // Must come before the first launch: execvp hands on the environment as it is at the fork.
    for (const auto& [name, value] : environment_) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    try {
        // The bus, with its address read back from the daemon.
        int address[2];
        if (::pipe2(address, O_CLOEXEC) != 0) {
            throw std::runtime_error(systemError("pipe"));
        }
        launch("dbus-daemon",
               {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + runtime + "/bus",
                "--print-address=" + std::to_string(kActivatedFd)},
               address[1]);
        ::close(address[1]);
        // Blocks until the daemon prints its address. With the parent's copy of the write end
        // closed, a daemon that exits early leaves no writer, so read returns 0 and the address
        // stays empty instead of the test hanging.
        std::string busAddress;
        char c = 0;
        while (::read(address[0], &c, 1) == 1 && c != '\n') {
            busAddress += c;
        }
        ::close(address[0]);
        if (busAddress.empty()) {
            throw std::runtime_error("dbus-daemon did not start:\n" + logs());
        }
        environment_["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);

        // pipewire-0 in the runtime folder is where clients look by default. The socket listens
        // before the daemon runs, so early connections queue until it accepts them. The child has
        // its own copy, hence the close after the launch.
        const int pipeWireSocket = listeningSocket(runtime + "/pipewire-0");
        launch("pipewire", {"pipewire"}, pipeWireSocket, true);
        ::close(pipeWireSocket);
        launch("wireplumber", {"wireplumber"});

        try {
            backend_ = std::make_unique<TestScreenCastBackend>(busAddress, std::move(picture));
        } catch (const std::exception& failure) {
            throw std::runtime_error(failure.what() + std::string("\n") + logs());
        }

        // The portal frontend, started by the bus as on a desktop; the call returns once it owns
        // its name.
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // One `error` serves both steps: if connecting failed, the call is skipped and the message
        // below gives the connection's reason.
        GVariant* started =
            bus == nullptr
                ? nullptr
                : g_dbus_connection_call_sync(
                      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "StartServiceByName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (started == nullptr) {
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("xdg-desktop-portal did not start: " + message + "\n" + logs());
        }
        g_variant_unref(started);
    } catch (...) {
        // A throwing constructor runs no destructor, so the daemons would outlive the test. The
        // backend goes first, while its bus and PipeWire still run.
        backend_.reset();
        stopAll();
        throw;
    }
}

PortalTestDesktop::~PortalTestDesktop() {
    // Users before providers: the backend, then the daemons, then the folder that holds their
    // sockets and logs.
    backend_.reset();
    stopAll();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// Returns as soon as the child is forked, without knowing whether the program could be run;
// callers notice through what the daemon should provide. `name` serves the log and the list, while
// argv[0] is what gets looked up in PATH.
pid_t PortalTestDesktop::launch(const std::string& name, const std::vector<std::string>& argv, int passedFd,
                                bool socketActivation) {
    const std::string log = (root_ / (name + ".log")).string();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(systemError("fork"));
    }
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so a
        // descriptor that is already 3 has the flag cleared instead. Given 7, 3 becomes a copy
        // that survives and 7 closes at exec.
        if (passedFd >= 0) {
            if (passedFd == kActivatedFd) {
                ::fcntl(kActivatedFd, F_SETFD, 0);
            } else {
                ::dup2(passedFd, kActivatedFd); // the copy is kept across exec
            }
        }
        // LISTEN_PID must name the process that receives the socket. Only the child knows its pid,
        // and exec keeps it.
        if (socketActivation) {
            const std::string self = std::to_string(::getpid());
            ::setenv("LISTEN_PID", self.c_str(), 1);
            ::setenv("LISTEN_FDS", "1", 1);
        }
        // `args` points into the strings of `copy`, which must stay unchanged until execvp, and
        // needs the null entry at its end.
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        for (std::string& argument : copy) {
            args.push_back(argument.data());
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stream buffers
        // inherited from the test program, which exit would run a second time.
        _exit(127);
    }
    daemons_.push_back({name, pid});
    return pid;
}

// Goes from newest to oldest and waits for each, so a daemon is gone before the one it depends on
// is told to end. Waiting also reaps the child; the cleared list makes a second call do nothing.
void PortalTestDesktop::stopAll() {
    for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) {
        ::kill(daemon->pid, SIGTERM);
        int status = 0;
        ::waitpid(daemon->pid, &status, 0);
    }
    daemons_.clear();
}

std::string PortalTestDesktop::logs() const {
    std::ostringstream text;
    for (const char* name : {"dbus-daemon", "pipewire", "wireplumber"}) {
        std::ifstream in(root_ / (std::string(name) + ".log"));
        text << "--- " << name << " ---\n" << in.rdbuf() << '\n';
    }
    return text.str();
}

} // namespace vexa::testing
