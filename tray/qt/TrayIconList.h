#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vexa {

class TTrayIcon;

/// The (identifier, component) pairs of every live tray icon, in creation order. A new identifier is
/// one more than the last entry's, so the identifiers ascend; an identifier freed at the end is used
/// again, one freed in the middle is not.
class TrayIconRegistry {
public:
    /// The most icons that live at once.
    static constexpr std::size_t kMaxIcons = 100;

    /// Appends `icon` under the next identifier and returns it; raises ENotifyIconError
    /// (kCannotRegister) and changes nothing when kMaxIcons entries live.
    std::int32_t add(TTrayIcon* icon);
    /// Removes the entry with `id`, if there is one.
    void remove(std::int32_t id);
    /// The component with `id`, or null.
    TTrayIcon* find(std::int32_t id) const;
    std::size_t size() const { return entries_.size(); }
    /// The identifiers, in list order.
    std::vector<std::int32_t> ids() const;

private:
    std::vector<std::pair<std::int32_t, TTrayIcon*>> entries_;
};

/// The process's registry of live TTrayIcon components.
TrayIconRegistry& TrayIconList();

} // namespace vexa
