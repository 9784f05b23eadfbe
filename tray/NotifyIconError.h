#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

/// The texts of ENotifyIconError, UTF-8.
namespace notify_icon_messages {
/// No identifier is free, or the icon cannot be added or changed.
inline constexpr const char* kCannotRegister = "タスクトレイにアイコンを登録できません。";
/// A balloon cannot be shown or removed.
inline constexpr const char* kCannotSwitchBalloon =
    "タスクトレイアイコンのバルーンメッセージ表示が切り替えられません。";
/// The icon cannot be hidden or shown by state.
inline constexpr const char* kCannotSwitchIcon = "タスクトレイアイコンの表示が切り替えられません。";
} // namespace notify_icon_messages

/// A notification-area request failed or no icon identifier is free; carries only its message.
class ENotifyIconError : public std::runtime_error {
public:
    explicit ENotifyIconError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vexa
