/*
 * Keeps one process-wide list of (identifier, icon) pairs that new icons join at the back, where
 * lookup and removal by identifier are linear scans that leave the order intact.
 */
#include "TrayIconList.h"

#include "NotifyIconError.h"

#include <algorithm>

namespace vexa {

std::int32_t TrayIconRegistry::add(TTrayIcon* icon) {
    if (entries_.size() >= kMaxIcons) {
        throw ENotifyIconError(notify_icon_messages::kCannotRegister);
    }
    // With entries 1, 2 and 3, removing 3 makes the next identifier 3 again, while removing 2
    // makes it 4.
    const std::int32_t id = entries_.empty() ? 1 : entries_.back().first + 1;
    entries_.emplace_back(id, icon);
    return id;
}

void TrayIconRegistry::remove(std::int32_t id) {
    std::erase_if(entries_, [id](const auto& entry) { return entry.first == id; });
}

TTrayIcon* TrayIconRegistry::find(std::int32_t id) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [id](const auto& entry) { return entry.first == id; });
    return found == entries_.end() ? nullptr : found->second;
}

std::vector<std::int32_t> TrayIconRegistry::ids() const {
    std::vector<std::int32_t> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.push_back(entry.first);
    }
    return result;
}

TrayIconRegistry& TrayIconList() {
    // Built on the first call; it holds plain pointers and never deletes an icon.
    static TrayIconRegistry registry;
    return registry;
}

} // namespace vexa
