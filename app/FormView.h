#pragma once

#include "FormControls.h"
#include "FormDialogs.h"
#include "FormTray.h"
#include "FormWindow.h"

namespace vexa {

/// What the main window's logic (TfrmVexaForm) asks of a toolkit's window: the controls of the
/// stored layout, the window itself, its dialogs and the notification-area icon. Each toolkit
/// has one implementation (QtVexaForm on Linux, Win32VexaForm on Windows); the logic's tests use a
/// recording fake. Texts are UTF-8. Every call comes from the main thread. Calls that change
/// nothing on the screen raise nothing; the icon's calls raise ENotifyIconError when the
/// notification area refuses.
class FormView : public FormControls, public FormWindow, public FormDialogs, public FormTray {};

} // namespace vexa
