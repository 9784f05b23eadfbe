#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>

namespace vexa {

class TCallbackWindow;

/// The requests a notify-icon shell takes.
enum class NotifyIconMessage { Add, Modify, Delete };

/// Which fields of a NotifyIconData a request carries (combined as bits).
namespace notify_icon_flags {
inline constexpr std::uint32_t kMessage = 0x01; ///< window and callbackMessage
inline constexpr std::uint32_t kIcon = 0x02;    ///< icon
inline constexpr std::uint32_t kTip = 0x04;     ///< tip
inline constexpr std::uint32_t kState = 0x08;   ///< state under stateMask
inline constexpr std::uint32_t kInfo = 0x10;    ///< the balloon: info, infoTitle, timeoutMs, infoFlags
} // namespace notify_icon_flags

/// Bits of NotifyIconData::state and stateMask.
namespace notify_icon_state {
inline constexpr std::uint32_t kHidden = 0x01;
inline constexpr std::uint32_t kSharedIcon = 0x02;
} // namespace notify_icon_state

/// Sizes of the record, by the layout of the shell version that reads it.
namespace notify_icon_layout {
inline constexpr std::uint32_t kSizeFromVersion5 = 488;  ///< 128-byte tip, state and balloon fields
inline constexpr std::uint32_t kSizeBeforeVersion5 = 88; ///< 64-byte tip, no state, no balloon
inline constexpr std::uint16_t kFirstBalloonVersion = 5; ///< shell version that knows balloons and state
inline constexpr std::size_t kTipMaxBytes = 63;          ///< fits the tip of both layouts with its NUL
inline constexpr std::size_t kInfoTitleMaxBytes = 63;
inline constexpr std::size_t kInfoMaxBytes = 255;
} // namespace notify_icon_layout

/// The notifications a shell reports to the callback window for one icon.
namespace tray_notification {
inline constexpr std::uint32_t kMouseMove = 0x200;
inline constexpr std::uint32_t kLeftButtonDown = 0x201;
inline constexpr std::uint32_t kLeftButtonUp = 0x202;
inline constexpr std::uint32_t kLeftButtonDoubleClick = 0x203;
inline constexpr std::uint32_t kRightButtonDown = 0x204;
inline constexpr std::uint32_t kRightButtonUp = 0x205;
inline constexpr std::uint32_t kRightButtonDoubleClick = 0x206;
inline constexpr std::uint32_t kMiddleButtonDown = 0x207;
inline constexpr std::uint32_t kMiddleButtonUp = 0x208;
inline constexpr std::uint32_t kMiddleButtonDoubleClick = 0x209;
inline constexpr std::uint32_t kBalloonShow = 0x402;
inline constexpr std::uint32_t kBalloonHide = 0x403;
inline constexpr std::uint32_t kBalloonTimeout = 0x404;
inline constexpr std::uint32_t kBalloonUserClick = 0x405;
} // namespace tray_notification

/// The callback message number every icon's record names (the 200th user message).
inline constexpr std::uint32_t kTrayCallbackMessage = 0x4C8;

/// The record passed with every notify-icon request. Texts are UTF-8 limited by the component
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
