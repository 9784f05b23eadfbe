#include "MemoryBudget.h"

#include <algorithm>

namespace vexa {

std::size_t MemoryBudget::heldBy(const NetworkAddress& group) const {
    const auto found = groups_.find(group);
    return found == groups_.end() ? 0 : found->second;
}

bool MemoryBudget::hasRoom(const NetworkAddress& group) const {
    return used_ < total_ && heldBy(group) < perGroup_;
}

bool MemoryBudget::take(const NetworkAddress& group, std::size_t bytes) {
    if (used_ + bytes > total_ || heldBy(group) + bytes > perGroup_) {
        return false;
    }
    charge(group, bytes);
    return true;
}

void MemoryBudget::charge(const NetworkAddress& group, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    groups_[group] += bytes;
    used_ += bytes;
}

void MemoryBudget::give(const NetworkAddress& group, std::size_t bytes) noexcept {
    const auto found = groups_.find(group);
    if (bytes == 0 || found == groups_.end()) {
        return;
    }
    const std::size_t given = std::min(bytes, found->second);
    found->second -= given;
    used_ -= given;
    if (found->second == 0) {
        groups_.erase(found);
    }
}

} // namespace vexa
