#pragma once

#include "NotifyIconRecord.h"
#include "TrayRules.h"

#include <QIcon>
#include <QString>
#include <cstdint>

namespace vexa {

class TCallbackWindow;

/// The record passed with every request to a Qt notify-icon shell: the component's NotifyIconRecord
/// with the picture and the callback window. Texts are UTF-8 limited by the component
/// (tip and balloon title at most 63 bytes, balloon text at most 255).
struct NotifyIconData {
    std::uint32_t size = 0;            ///< layout size: kSizeFromVersion5 or kSizeBeforeVersion5
    TCallbackWindow* window = nullptr; ///< receives the icon's notifications
    std::int32_t id = 0;               ///< the icon's identifier
    std::uint32_t flags = 0;           ///< notify_icon_flags: the fields this request carries
    std::uint32_t callbackMessage = 0; ///< message number of the notifications
    QIcon icon;                        ///< the picture
    QString tip;                       ///< the tooltip
    std::uint32_t state = 0;           ///< notify_icon_state bits
    std::uint32_t stateMask = 0;       ///< the state bits this request changes
    QString info;                      ///< balloon text; empty together with infoTitle removes the balloon
    std::uint32_t timeoutMs = 0;       ///< how long the balloon stays
    QString infoTitle;                 ///< balloon title
    std::uint32_t infoFlags = 0;       ///< TBalloonInfoIconFlag's ordinal
};

} // namespace vexa
