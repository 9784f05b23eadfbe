#include "PortalParentWindow.h"

#include <QGuiApplication>
#include <QWidget>

namespace vexa {

std::string portalParentWindow(const QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return {};
    }
    return "x11:" + QString::number(window.winId(), 16).toStdString();
}

} // namespace vexa
