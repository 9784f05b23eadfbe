#include "QtTrayDesktop.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

namespace vexa {

namespace {

/// A wait whose timer is bound to a context object: destroying the wait destroys the context, and
/// Qt then drops the pending single shot. The callback may destroy the wait itself, since the
/// timer that calls it is Qt's own object, not the context.
class QtClickWait final : public ClickWait {
public:
    QtClickWait(std::chrono::milliseconds delay, std::function<void()> done) {
        QTimer::singleShot(delay, &context_, std::move(done));
    }

private:
    QObject context_;
};

} // namespace

QPoint QtTrayDesktop::cursorPos() const { return QCursor::pos(); }

int QtTrayDesktop::doubleClickTimeMs() const {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

QWidget* QtTrayDesktop::activeForm() const { return QApplication::activeWindow(); }

void QtTrayDesktop::bringToForeground(QWidget* form) {
    // Like a foreground request, this changes the stacking and the focus of a window that is
    // shown and leaves a hidden one hidden.
    form->raise();
    form->activateWindow();
}

void QtTrayDesktop::processPendingMessages() { QCoreApplication::processEvents(); }

void QtTrayDesktop::popupMenu(QMenu* menu, QPoint screenPos) { menu->popup(screenPos); }

std::unique_ptr<ClickWait> QtTrayDesktop::startClickWait(std::chrono::milliseconds delay,
                                                         std::function<void()> done) {
    return std::make_unique<QtClickWait>(delay, std::move(done));
}

} // namespace vexa
