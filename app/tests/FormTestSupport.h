#pragma once

#include "FormPlatform.h"
#include "MessageDialogs.h"
#include "QtVexaForm.h"
#include "RecordingNotifyIconShell.h"
#include "RecordingTrayDesktop.h"

#include <deque>
#include <memory>
#include <vector>

namespace vexa::testing {

/// Message dialogs that record what they were asked to show and answer from a queue ("next
/// answer"); with the queue empty every dialog is answered with OK.
class RecordingDialogs final : public MessageDialogs {
public:
    struct Shown {
        QString text;
        DialogType type;
        std::uint8_t buttons;
        QWidget* owner;
    };

    DialogResult showMessage(QWidget* owner, const QString& text, DialogType type,
                             std::uint8_t buttons) override;
    void showErrorReport(QWidget* owner, const QString& message) override {
        errorReports.push_back(message);
        errorReportOwners.push_back(owner);
    }

    void answerNext(DialogResult answer) { answers_.push_back(answer); }

    std::vector<Shown> messages;
    std::vector<QString> errorReports;
    std::vector<QWidget*> errorReportOwners;

private:
    std::deque<DialogResult> answers_;
};

/// The computer name every form under test shows.
inline const QString kTestComputerName = QStringLiteral("vexa-test-pc");

/// The main window on the recording shell, desktop and dialogs, with a real capture service.
class FormFixture {
public:
    FormFixture();
    ~FormFixture();

    /// A platform on the fixture's fakes with `arguments`; `fonts` are the installed fonts.
    FormPlatform platform(QStringList arguments = {}, QStringList fonts = {});
    /// Creates the window.
    QtVexaForm& create(QStringList arguments = {});
    QtVexaForm& create(FormPlatform platform);
    /// Shows the window as the message loop does at start-up and waits until it is exposed.
    void showAtStartUp();

    /// The balloons shown so far (requests that carried a balloon with text), in order.
    std::vector<NotifyIconData> balloons() const;

    std::shared_ptr<RecordingNotifyIconShell> shell;
    std::shared_ptr<RecordingTrayDesktop> desktop;
    std::shared_ptr<RecordingDialogs> dialogs;
    int terminations = 0;
    /// The parent windows the capture environment was settled for.
    std::vector<std::string> parentWindows;
    /// Where the last environment settled reports that the person at the screen ended sharing.
    std::function<void(const std::string& reason)> sharingEnded;
    std::unique_ptr<QtVexaForm> form;
};

} // namespace vexa::testing
