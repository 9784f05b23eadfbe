#pragma once

#include <cstdint>
#include <string>

// The record of a notify-icon request, as the component fills it, in plain C++: a back end adds the
// picture and the callback window and hands it to its platform's notification-area service.

namespace vexa {

/// The requests a notify-icon shell takes.
enum class NotifyIconMessage { Add, Modify, Delete };

/// Which fields of a record a request carries (combined as bits).
namespace notify_icon_flags {
inline constexpr std::uint32_t kMessage = 0x01; ///< window and callbackMessage
inline constexpr std::uint32_t kIcon = 0x02;    ///< the picture
inline constexpr std::uint32_t kTip = 0x04;     ///< tip
inline constexpr std::uint32_t kState = 0x08;   ///< state under stateMask
inline constexpr std::uint32_t kInfo = 0x10;    ///< the balloon: info, infoTitle, timeoutMs, infoFlags
} // namespace notify_icon_flags

/// Bits of the record's state and stateMask.
namespace notify_icon_state {
inline constexpr std::uint32_t kHidden = 0x01;
inline constexpr std::uint32_t kSharedIcon = 0x02;
} // namespace notify_icon_state

/// Why the last request of a shell failed.
enum class ShellError {
    None,
    Timeout,       ///< the shell did not answer in time; the icon may have been added after all
    NoTray,        ///< no notification area is available
    UnknownIcon,   ///< no icon with this window and identifier is held
    AlreadyAdded,  ///< an icon with this window and identifier is held already
    BalloonFailed, ///< the balloon could not be shown
};

/// The fields of one request but the picture and the callback window. Texts are UTF-8, cut by the
/// component (tip and balloon title at most 63 bytes, balloon text at most 255).
struct NotifyIconRecord {
    std::uint32_t size = 0;            ///< layout size: kSizeFromVersion5 or kSizeBeforeVersion5
    std::int32_t id = 0;               ///< the icon's identifier
    std::uint32_t flags = 0;           ///< notify_icon_flags: the fields this request carries
    std::uint32_t callbackMessage = 0; ///< message number of the notifications
    std::string tip;                   ///< the tooltip
    std::uint32_t state = 0;           ///< notify_icon_state bits
    std::uint32_t stateMask = 0;       ///< the state bits this request changes
    std::string info;                  ///< balloon text; empty together with infoTitle removes the balloon
    std::uint32_t timeoutMs = 0;       ///< how long the balloon stays
    std::string infoTitle;             ///< balloon title
    std::uint32_t infoFlags = 0;       ///< TBalloonInfoIconFlag's ordinal

    bool operator==(const NotifyIconRecord&) const = default;
};

} // namespace vexa
