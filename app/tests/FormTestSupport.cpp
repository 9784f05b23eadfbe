#include "FormTestSupport.h"

#include "TFileVerInfo.h"

#include <QTest>
#include <stdexcept>

namespace vexa::testing {

DialogResult RecordingDialogs::showMessage(QWidget* owner, const QString& text, DialogType type,
                                           std::uint8_t buttons) {
    messages.push_back({text, type, buttons, owner});
    if (answers_.empty()) {
        return DialogResult::Ok;
    }
    const DialogResult answer = answers_.front();
    answers_.pop_front();
    return answer;
}

FormFixture::FormFixture()
    : shell(std::make_shared<RecordingNotifyIconShell>()), desktop(std::make_shared<RecordingTrayDesktop>()),
      dialogs(std::make_shared<RecordingDialogs>()) {}

FormFixture::~FormFixture() = default;

FormPlatform FormFixture::platform(QStringList arguments, QStringList fonts) {
    FormPlatform platform;
    platform.tray.shell = shell;
    platform.tray.desktop = desktop;
    platform.tray.pause = [](std::chrono::milliseconds) {};
    platform.dialogs = dialogs;
    platform.arguments = std::move(arguments);
    platform.computerName = [] { return kTestComputerName.toStdString(); };
    // The test program carries the product's version block, as the program does.
    platform.executablePath = kOwnExecutablePath;
    platform.installedFonts = [fonts] { return fonts; };
    platform.captureEnvironment = [this](const ScreenChoice& choice) {
        parentWindows.push_back(choice.parentWindow);
        sharingEnded = choice.sharingEnded;
        return CaptureEnvironment::fromSystem();
    };
    platform.terminate = [this] { ++terminations; };
    return platform;
}

QtVexaForm& FormFixture::create(QStringList arguments) { return create(platform(std::move(arguments))); }

QtVexaForm& FormFixture::create(FormPlatform formPlatform) {
    form = std::make_unique<QtVexaForm>(std::move(formPlatform));
    return *form;
}

void FormFixture::showAtStartUp() {
    form->Form().ShowAtStartUp();
    if (form->isVisible()) {
        if (!QTest::qWaitForWindowExposed(form.get())) {
            throw std::runtime_error("the window was not exposed");
        }
    }
}

std::vector<NotifyIconData> FormFixture::balloons() const {
    std::vector<NotifyIconData> shown;
    for (const auto& request : shell->requests()) {
        if ((request.data.flags & notify_icon_flags::kInfo) != 0 && !request.data.info.isEmpty()) {
            shown.push_back(request.data);
        }
    }
    return shown;
}

} // namespace vexa::testing
