#pragma once

#include "FormLayout.h"
#include "FormView.h"
#include "NotifyIconError.h"
#include "VexaForm.h"

#include <array>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa::testing {

/// A FormView without a toolkit for the window's logic: keeps what the logic shows, records the
/// dialogs, balloons and window requests, answers dialogs from a queue (OK when it is empty), and
/// behaves like a desktop window where the logic relies on it: a close request asks the logic,
/// a minimise of a shown window reports the application's minimise, showing reports the show.
class RecordingFormView final : public FormView {
public:
    struct Message {
        std::string text;
        DialogType type;
        std::uint8_t buttons;
    };
    struct Balloon {
        TBalloonInfoIconFlag kind;
        std::string title;
        std::string text;
        TBalloonTimeout seconds;
    };

    /// The logic the view reports to; set once the logic exists.
    TfrmVexaForm* form = nullptr;

    // What the logic set, starting from the stored layout.
    std::vector<std::string> fonts;
    std::string fontFamily = "ＭＳ Ｐゴシック";
    std::string serverName = form_texts::kDesignedServerName;
    std::string infoText{form_layout::control("lblInfo").text};
    std::array<std::string, 4> captions{
        std::string(form_layout::actionCaption(0)), std::string(form_layout::actionCaption(1)),
        std::string(form_layout::actionCaption(2)), std::string(form_layout::actionCaption(3))};
    std::array<bool, 4> enabled{true, true, true, true};
    std::int64_t port = 80;
    bool portEnabled = true;
    std::optional<bool> runningPicture; ///< nothing until the logic chose a picture
    std::array<bool, 2> focusable{true, true};
    std::optional<FormButton> focused;

    bool shown = false;
    bool minimized = false;
    int foregroundRequests = 0;
    /// The activation token of each foreground request, in order.
    std::vector<std::string> foregroundTokens;
    int closeRequests = 0;
    int terminations = 0;

    std::vector<Message> messages;
    std::deque<DialogResult> answers;
    std::vector<std::string> errorReports;
    /// Failures a toolkit may raise: the foreground request throws something that is no
    /// std::exception; the error report throws after it has been recorded.
    bool foregroundThrowsNonStandard = false;
    bool errorReportThrows = false;

    bool trayVisible = false;
    /// The notification area refuses the icon: making it visible raises the error.
    bool trayRefused = false;
    /// No notification area yet: the icon, once visible, waits for one until placeTray().
    bool trayWaiting = false;
    int trayImage = -1;
    std::string tip = "TipHelp";
    std::vector<Balloon> balloons;
    int balloonHides = 0;

    std::vector<std::string> installedFonts() const override { return fonts; }
    void setFontFamily(const std::string& family) override { fontFamily = family; }
    void setServerName(const std::string& name) override { serverName = name; }
    void setInfoText(const std::string& text) override { infoText = text; }
    void setActionCaption(FormAction action, const std::string& caption) override {
        captions[static_cast<std::size_t>(action)] = caption;
    }
    void setActionEnabled(FormAction action, bool value) override {
        enabled[static_cast<std::size_t>(action)] = value;
    }
    std::int64_t portValue() override { return port; }
    void setPortValue(std::int64_t value) override { port = value; }
    void setPortEnabled(bool value) override { portEnabled = value; }
    void showServicePicture(bool running) override { runningPicture = running; }
    bool canFocusButton(FormButton button) const override {
        return focusable[static_cast<std::size_t>(button)];
    }
    void focusButton(FormButton button) override { focused = button; }

    bool isWindowShown() const override { return shown; }
    bool isWindowMinimized() const override { return minimized; }
    void setWindowMinimized() override {
        minimized = true;
        if (shown && form != nullptr) {
            form->ApplicationMinimized();
        }
    }
    void setWindowNormal() override { minimized = false; }
    void showWindow() override {
        shown = true;
        if (form != nullptr) {
            form->WindowShown();
        }
    }
    void showWindowMinimized() override {
        minimized = true;
        showWindow();
    }
    void hideWindow() override { shown = false; }
    void bringWindowToForeground(const std::string& activationToken) override {
        ++foregroundRequests;
        foregroundTokens.push_back(activationToken);
        if (foregroundThrowsNonStandard) {
            throw 42;
        }
    }
    void closeWindow() override {
        ++closeRequests;
        if (form != nullptr && form->CloseRequested()) {
            shown = false;
        }
    }
    void terminate() override { ++terminations; }

    DialogResult showMessage(const std::string& text, DialogType type, std::uint8_t buttons) override {
        messages.push_back({text, type, buttons});
        if (answers.empty()) {
            return DialogResult::Ok;
        }
        const DialogResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showErrorReport(const std::string& message) override {
        errorReports.push_back(message);
        if (errorReportThrows) {
            throw std::runtime_error("the report failed too");
        }
    }

    void setTrayVisible(bool visible) override {
        trayVisible = visible;
        if (visible && trayRefused) {
            throw ENotifyIconError(notify_icon_messages::kCannotRegister);
        }
    }
    bool trayInArea() const override { return trayVisible && !trayRefused && !trayWaiting; }
    bool trayWaitingForArea() const override { return trayVisible && trayWaiting; }
    /// An area appeared: the waiting icon goes into it, and the logic hears of it.
    void placeTray() {
        trayWaiting = false;
        form->TrayPlaced();
    }
    void setTrayImage(int index) override { trayImage = index; }
    void setTrayTip(const std::string& text) override { tip = text; }
    void showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                         TBalloonTimeout seconds) override {
        balloons.push_back({kind, title, text, seconds});
    }
    void hideTrayBalloon() override { ++balloonHides; }
};

} // namespace vexa::testing
