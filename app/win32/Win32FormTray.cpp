#include "Win32VexaForm.h"

// The window's notification-area icon (FormTray): TrayIcon1 over Shell_NotifyIconW, with the two
// tray pictures as ImageList1.

namespace vexa {

void Win32VexaForm::setTrayVisible(bool visible) { trayIcon_->SetVisible(visible); }

bool Win32VexaForm::trayInArea() const { return trayIcon_->Visible() && trayIcon_->InArea(); }

// Shell_NotifyIconW refuses an add while no taskbar runs: the icon then waits for one to announce
// itself, and the window waits with it as for a late panel.
bool Win32VexaForm::trayWaitingForArea() const { return trayIcon_->Visible() && trayIcon_->WaitingForArea(); }

void Win32VexaForm::setTrayImage(int index) {
    trayIcon_->SetIcon(index == TfrmVexaForm::kRunningImage ? pictures_[2].get() : pictures_[3].get());
}

void Win32VexaForm::setTrayTip(const std::string& tip) { trayIcon_->SetTipHelp(tip); }

void Win32VexaForm::showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title,
                                    const std::string& text, TBalloonTimeout seconds) {
    trayIcon_->ShowBalloon(kind, title, text, seconds);
}

void Win32VexaForm::hideTrayBalloon() { trayIcon_->HideBalloon(); }

} // namespace vexa
