#pragma once

#include "PipeWireScreenStream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;

namespace vexa::testing {

/// A frame of the monitor as mutter streams it, pointer drawn in: B, G, R, X bytes, rows packed.
struct MutterFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgrx;
    /// {red, green, blue} of one pixel.
    std::vector<int> at(int x, int y) const;
};

/// A remote-desktop session on mutter's own D-Bus API (org.gnome.Mutter.RemoteDesktop) with a
/// screen cast of the monitor linked to it: the test's hands (pointer and keys, which answer
/// GNOME's dialogs as a user would) and its eyes (a picture of the screen read over PipeWire,
/// independent of the desktop portal). Needs the session bus and PipeWire of the GNOME session
/// in the environment.
class MutterRemoteDesktop {
public:
    /// Opens both sessions and moves the pointer until the cast's first frame comes (within 10 s).
    /// Throws std::runtime_error.
    MutterRemoteDesktop();
    /// Stops the sessions.
    ~MutterRemoteDesktop();
    MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
    MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

    /// Moves the pointer to (`x`, `y`) on the monitor.
    void movePointer(double x, double y);
    /// Moves the pointer into the top bar, out of the pictures the test compares.
    void parkPointer();
    /// Presses and releases the left button where the pointer is.
    void click();
    /// Presses and releases the key of X keysym `keysym`.
    void typeKey(std::uint32_t keysym);

    /// The newest frame (mutter sends one when the screen changes), waiting up to `wait` for the
    /// first. Throws std::runtime_error when none comes or the cast ended.
    MutterFrame newestFrame(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

    /// The first frame that arrives within `wait` (the screen changed), else the newest.
    MutterFrame frameAfter(std::chrono::milliseconds wait);

private:
    /// Stops the sessions and frees what the constructor got so far.
    void release();
    std::uint64_t frames();
    PipeWireScreenStream::Callbacks callbacks();
    void call(const std::string& object, const char* interface, const char* method, void* parameters);

    GMainContext* context_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::string remoteSession_;
    std::string castStream_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    MutterFrame newest_;
    std::uint64_t frames_ = 0;
    std::string ended_;
    std::unique_ptr<PipeWireScreenStream> stream_;
};

} // namespace vexa::testing
