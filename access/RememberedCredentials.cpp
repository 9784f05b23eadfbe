/*
 * Keeps a bounded table of Authorization values that passed a password check, found by a keyed
 * digest of the value. One mutex guards the table, and digests are computed before it is taken;
 * the key is set once in the constructor. No timer clears expired entries: they go when looked up
 * or when a new tag finds the table full.
 */
#include "RememberedCredentials.h"

#include <algorithm>

namespace vexa {

RememberedCredentials::RememberedCredentials() { fillWithRandomBytes(key_); }

RememberedCredentials::Tag RememberedCredentials::tagOf(std::string_view authorization) const {
    return keyedDigest(key_, authorization);
}

bool RememberedCredentials::contains(std::string_view authorization, std::string_view user,
                                     std::uint64_t generation, Clock::time_point now) {
    const Tag tag = tagOf(authorization); // outside the lock: the only costly step
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(tag);
    if (found == entries_.end()) {
        return false;
    }
    const Entry& entry = found->second;
    // An entry remembered at t is refused from exactly t plus kRememberFor. Any other generation,
    // older or newer, drops it too, which costs the client one more full check.
    if (entry.generation != generation || now >= entry.expires) {
        entries_.erase(found);
        return false;
    }
    return entry.user == user;
}

void RememberedCredentials::remember(std::string_view authorization, std::string_view user,
                                     std::uint64_t generation, Clock::time_point now) {
    const Tag tag = tagOf(authorization);
    Entry entry{std::string(user), generation, now + kRememberFor};
    const std::lock_guard lock(mutex_);
    // A tag already in the table is overwritten in place, so it pushes no other entry out.
    if (!entries_.contains(tag) && entries_.size() >= kCapacity) {
        makeRoom(now);
    }
    entries_.insert_or_assign(tag, std::move(entry));
}

void RememberedCredentials::forgetUser(std::string_view user) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.user == user; });
}

std::size_t RememberedCredentials::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

// The caller must already hold mutex_, which cannot be locked twice by one thread.
void RememberedCredentials::makeRoom(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& entry) { return now >= entry.second.expires; });
    if (entries_.size() < kCapacity) {
        return;
    }
    // Reached only while the table is full of unexpired entries, so there is always an element to
    // erase.
    const auto first = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.expires < b.second.expires;
    });
    entries_.erase(first);
}

} // namespace vexa
