#pragma once

#include <QObject>

namespace vexa {

/// The program's X11 windows carry WM_CLASS instance "vexa" and class "Vexa", as the desktop
/// entry's StartupWMClass says, in ASCII: Qt's xcb platform would write the application name
/// ("ヴェクサ") there, as UTF-8 bytes in a Latin-1 property. Installed on the application, it
/// rewrites the property of every top-level window as its native window is made, before it is
/// mapped; on other platforms it does nothing.
class X11WindowClass final : public QObject {
public:
    explicit X11WindowClass(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// WM_CLASS as the property holds it: the instance and the class, each ending in NUL.
inline constexpr char kX11WindowClass[] = "vexa\0Vexa";

} // namespace vexa
