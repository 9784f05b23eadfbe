#pragma once

// The control and menu identifiers of the Windows main window, and the resource numbers of its
// pictures; shared by the resource script (vexa.rc), the window and its tests.

// Pictures (icon resources). The program's main icon is the first, so that Explorer shows it.
#define VEXA_IDI_MAIN 1
#define VEXA_IDI_RUNNING 2
#define VEXA_IDI_STOPPED 3
#define VEXA_IDI_TRAY_RUNNING 4
#define VEXA_IDI_TRAY_STOPPED 5

#ifndef RC_INVOKED
namespace vexa::win32_ids {
// Controls of the main window, in declaration order.
inline constexpr int Label1 = 1001;
inline constexpr int lblServer = 1002;
inline constexpr int Label2 = 1003;
inline constexpr int txtPort = 1004;
inline constexpr int txtPortUpDown = 1005;
inline constexpr int imgStart = 1006;
inline constexpr int imgStop = 1007;
inline constexpr int lblInfo = 1008;
inline constexpr int cmdStart = 1009;
inline constexpr int cmdStop = 1010;
inline constexpr int cmdClose = 1011;
// Items of PopupMenu1.
inline constexpr int mnuOpen = 2001;
inline constexpr int mnuStop = 2002;
inline constexpr int mnuStart = 2003;
inline constexpr int mnuExit = 2004;
} // namespace vexa::win32_ids
#endif
