#pragma once

// The window's logic on a recording view, with a clock and timer of the test's: what the logic's
// tests build each case on.
#include "RecordingFormView.h"
#include "TFileVerInfo.h"
#include "VexaForm.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexa::testing {

inline const std::string kComputer = "vexa-pc";
inline const std::string kStoppedTip = "停止 - vexa-pc - ヴェクサ";
inline const std::string kRunningTip = "実行中 - vexa-pc - ヴェクサ";
inline const std::string kStarted = "vexa-pc - 開始されました。";

/// The start's balloon when the system picked `port`: it names the port on a line of its own.
inline std::string startedOnPickedPort(std::int64_t port) {
    return kStarted + "\nポート番号 " + std::to_string(port);
}

/// Where the notification area stands when the window is created.
enum class Area { There, Refuses, NotYet };

/// The logic on a recording view, created with `arguments`, on a clock and timer of the test's.
struct Window {
    explicit Window(std::vector<std::string> arguments = {}, std::string executable = kOwnExecutablePath,
                    bool trayRefused = false, Area area = Area::There,
                    std::chrono::milliseconds trayAreaWait = kTrayAreaWait) {
        view.trayRefused = trayRefused || area == Area::Refuses;
        view.trayWaiting = area == Area::NotYet;
        FormServices services;
        services.arguments = std::move(arguments);
        services.computerName = [] { return kComputer; };
        services.executablePath = std::move(executable);
        services.captureEnvironment = [] { return CaptureEnvironment::fromSystem(); };
        services.trayAreaWait = trayAreaWait;
        services.now = [this] { return now; };
        services.startWait = [this](std::chrono::milliseconds delay, std::function<void()> done) {
            armed = Armed{delay, std::move(done), std::make_shared<bool>(true)};
            return std::make_unique<Wait>(armed->alive);
        };
        form = std::make_unique<TfrmVexaForm>(view, std::move(services));
        view.form = form.get();
        form->Create();
    }

    bool running() const { return form->Server() != nullptr && form->Server()->Active(); }

    /// The armed wait fires `after` the window's creation; false when none is armed.
    bool fire(std::chrono::milliseconds after) {
        if (!armed || !*armed->alive) {
            return false;
        }
        now = created + after;
        const std::function<void()> done = std::exchange(armed, std::nullopt)->done;
        done();
        return true;
    }
    /// The delay of the wait armed now, or nothing.
    std::optional<std::chrono::milliseconds> armedDelay() const {
        return armed && *armed->alive ? std::optional(armed->delay) : std::nullopt;
    }

    struct Wait final : FormWait {
        explicit Wait(std::shared_ptr<bool> flag) : alive(std::move(flag)) {}
        ~Wait() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    struct Armed {
        std::chrono::milliseconds delay;
        std::function<void()> done;
        std::shared_ptr<bool> alive;
    };
    const TrayAreaWait::Clock::time_point created{std::chrono::hours(1)};
    TrayAreaWait::Clock::time_point now = created;
    std::optional<Armed> armed;
    RecordingFormView view;
    std::unique_ptr<TfrmVexaForm> form;
};

/// What the view shows of the service state: one row of the state table.
struct Shown {
    bool portEnabled;
    bool runningPicture;
    bool startEnabled;
    bool stopEnabled;
    int trayImage;
    std::string tip;
    bool serverActive;

    bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& s, std::ostream* out) {
    *out << "{port " << s.portEnabled << ", running picture " << s.runningPicture << ", start "
         << s.startEnabled << ", stop " << s.stopEnabled << ", image " << s.trayImage << ", tip " << s.tip
         << ", server " << s.serverActive << "}";
}

inline Shown shown(const Window& w) {
    return {w.view.portEnabled,
            w.view.runningPicture.value_or(false),
            w.view.enabled[static_cast<std::size_t>(FormAction::actStart)],
            w.view.enabled[static_cast<std::size_t>(FormAction::actStop)],
            w.view.trayImage,
            w.view.tip,
            w.running()};
}

inline const Shown kStopped{true, false, true, false, TfrmVexaForm::kStoppedImage, kStoppedTip, false};
inline const Shown kRunning{false, true, false, true, TfrmVexaForm::kRunningImage, kRunningTip, true};

/// kRunning on a port the system picked: the tooltip names the port.
inline Shown runningOnPickedPort(std::int64_t port) {
    Shown running = kRunning;
    running.tip += " - ポート番号 " + std::to_string(port);
    return running;
}

} // namespace vexa::testing
