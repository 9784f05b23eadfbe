#include "AppIcons.h"

namespace vexa {

QIcon vexaIcon() { return QIcon(QStringLiteral(":/icons/vexa.svg")); }

QIcon runningPicture() { return QIcon(QStringLiteral(":/icons/running.svg")); }

QIcon stoppedPicture() { return QIcon(QStringLiteral(":/icons/stopped.svg")); }

QIcon trayRunningImage() { return QIcon(QStringLiteral(":/icons/tray-running.svg")); }

QIcon trayStoppedImage() { return QIcon(QStringLiteral(":/icons/tray-stopped.svg")); }

} // namespace vexa
