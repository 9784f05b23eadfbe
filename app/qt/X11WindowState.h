#pragma once

class QWindow;

namespace vexa {

/// Makes `window` come up in the normal state the next time it is mapped from the withdrawn state.
///
/// A window manager reads ICCCM's WM_HINTS initial_state when a withdrawn window is mapped. Qt's
/// xcb platform writes Iconic there whenever it minimises the window and corrects it only when it
/// un-minimises the window, and then after mapping it again; a window hidden while that hint stands
/// therefore comes back minimised. This rewrites the hint to Normal. It does nothing on other
/// platforms and before the native window exists.
void setInitialStateNormal(QWindow* window);

} // namespace vexa
