#pragma once

#include "TrayDesktop.h"

namespace vexa {

/// TrayDesktop on Qt Widgets: QCursor, the style hints' double-click interval, QApplication's active
/// window, raise and activate, QMenu::popup and a single-shot QTimer for the click wait.
class QtTrayDesktop final : public TrayDesktop {
public:
    QPoint cursorPos() const override;
    int doubleClickTimeMs() const override;
    QWidget* activeForm() const override;
    void bringToForeground(QWidget* form) override;
    void processPendingMessages() override;
    void popupMenu(QMenu* menu, QPoint screenPos) override;
    std::unique_ptr<ClickWait> startClickWait(std::chrono::milliseconds delay,
                                              std::function<void()> done) override;
};

} // namespace vexa
