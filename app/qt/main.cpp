// vexa: the desktop program. One copy per user session; the main window does the rest.
#include "CallbackGuard.h"
#include "CommandLine.h"
#include "FormPlatform.h"
#include "MessageDialogs.h"
#include "QtVexaForm.h"
#include "SingleInstance.h"
#include "SocketPlatform.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Usage and version before Qt, which needs a display to start.
    switch (vexa::desktopRequest(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    case vexa::DesktopRequest::Help:
        std::cout << vexa::desktopUsage();
        return 0;
    case vexa::DesktopRequest::Version:
        std::cout << "vexa " << VEXA_PRODUCT_VERSION << '\n';
        return 0;
    case vexa::DesktopRequest::Run:
        break;
    }
    const QString directory = vexa::instanceDirectory();
    vexa::InstanceMarker marker(directory, QString::fromLatin1(vexa::kInstanceMarkerName));
    const QString socketPath =
        vexa::foregroundSocketPath(directory, QString::fromLatin1(vexa::kMainWindowClassName));
    if (marker.state() == vexa::InstanceMarker::State::AlreadyExists) {
        // Another copy runs: ask its window to the front, handing on the launcher's activation
        // token, which lets that window take the focus on Wayland; and end without a sign.
        vexa::requestForeground(socketPath, vexa::takeActivationToken());
        return 0;
    }

    std::signal(SIGPIPE, SIG_IGN);
    // Each open connection of the service holds a descriptor: no login session's small limit.
    vexa::raiseOpenFileLimit();
    QApplication application(argc, argv);
    vexa::setUpDesktopApplication(); // without Qt's Japanese texts, its English ones do
    // The program ends through Exit only; a hidden window must not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    int result = 0;
    std::unique_ptr<vexa::QtVexaForm> created;
    try {
        created = std::make_unique<vexa::QtVexaForm>(vexa::desktopPlatform(QApplication::arguments().mid(1)));
    } catch (const std::exception& error) {
        // The window itself could not be built (its creation reports its own errors).
        vexa::QtMessageDialogs().showErrorReport(nullptr,
                                                 QString::fromStdString(vexa::errorReportText(error.what())));
        return 1;
    }
    {
        vexa::TfrmVexaForm& frmVexaForm = created->Form();

        // The end of the session reaches the program as SIGTERM or SIGHUP; the session manager's
        // save request is left to Qt, which refuses nothing, so a logout is never held up.
        vexa::TerminationSignals endSignals;
        QObject::connect(&endSignals, &vexa::TerminationSignals::received, created.get(),
                         [&frmVexaForm] { frmVexaForm.EndSession(); });
        vexa::ForegroundListener foreground(socketPath);
        QObject::connect(&foreground, &vexa::ForegroundListener::foregroundRequested, created.get(),
                         [&frmVexaForm, window = created.get()](const QByteArray& activationToken) {
                             vexa::guardedCallback(
                                 [&] { frmVexaForm.ForegroundRequest(activationToken.toStdString()); },
                                 [window](const std::string& message) {
                                     vexa::QtMessageDialogs().showErrorReport(
                                         window, QString::fromStdString(vexa::errorReportText(message)));
                                 });
                         });

        frmVexaForm.ShowAtStartUp();
        result = QApplication::exec();

        // The window lookup goes first, so that a copy started from here on never finds this one's
        // socket removed under it; then the marker, so that such a copy counts as the first one;
        // then the window with the icon and the server.
        foreground.close();
        marker.release();
    }
    created.reset();
    return result;
}
