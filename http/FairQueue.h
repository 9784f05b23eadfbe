#pragma once

#include "AddressGroups.h"
#include "NetworkRange.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vexa {

/// Items of many clients, taken in turn by address group rather than in arrival order: each
/// widest group (an IPv4 address, an IPv6 /48) gets a turn, within it each /56, within that each
/// /64 (see addressGroups), and a client's own items come in their order. A group that sends
/// more only lengthens its own share of the queue. Not thread-safe.
template <typename Item>
class FairQueue {
public:
    void push(const NetworkAddress& client, Item item) {
        const std::vector<NetworkAddress> groups = addressGroups(client);
        push(root_, groups, 0, std::move(item));
    }

    /// The next item in turn; nothing when empty. With `newcomerFirst`, the widest group that came
    /// last goes first when it has not had a turn since it came: a client that comes after a
    /// burst of others is not served behind all of them.
    std::optional<Item> pop(bool newcomerFirst = false) {
        if (root_.count == 0) {
            return std::nullopt;
        }
        return popInTurn(root_, newcomerFirst);
    }

    /// An item of the group that holds the most, at every level (of equals the last in address
    /// order), and there its client's newest: what goes when the queue is full. Nothing when empty.
    std::optional<Item> takeFromLargest() {
        if (root_.count == 0) {
            return std::nullopt;
        }
        return popNewestOfLargest(root_);
    }

    std::size_t size() const { return root_.count; }
    bool empty() const { return root_.count == 0; }

private:
    struct Node {
        std::map<NetworkAddress, std::unique_ptr<Node>> children;
        std::deque<NetworkAddress> turns; ///< children with items, next first
        std::deque<Item> items;           ///< a client's own, at the last level
        std::size_t count = 0;
        bool served = false; ///< has had a turn since it came
    };

    static void push(Node& node, const std::vector<NetworkAddress>& groups, std::size_t level, Item item) {
        if (level == groups.size()) {
            node.items.push_back(std::move(item));
            ++node.count;
            return;
        }
        std::unique_ptr<Node>& child = node.children[groups[level]];
        const bool added = child == nullptr;
        if (added) {
            child = std::make_unique<Node>();
            try {
                node.turns.push_back(groups[level]);
            } catch (...) {
                node.children.erase(groups[level]);
                throw;
            }
        }
        try {
            push(*child, groups, level + 1, std::move(item));
        } catch (...) {
            if (added) {
                node.turns.pop_back();
                node.children.erase(groups[level]);
            }
            throw;
        }
        ++node.count;
    }

    static Item popInTurn(Node& node, bool newcomerFirst = false) {
        --node.count;
        if (!node.items.empty()) {
            Item item = std::move(node.items.front());
            node.items.pop_front();
            return item;
        }
        const bool newcomer = newcomerFirst && !node.children.at(node.turns.back())->served;
        const NetworkAddress key = newcomer ? node.turns.back() : node.turns.front();
        newcomer ? node.turns.pop_back() : node.turns.pop_front();
        const auto child = node.children.find(key);
        child->second->served = true;
        Item item = popInTurn(*child->second);
        if (child->second->count == 0) {
            node.children.erase(child);
        } else {
            node.turns.push_back(key); // its next turn comes after every other group's
        }
        return item;
    }

    static Item popNewestOfLargest(Node& node) {
        --node.count;
        if (!node.items.empty()) {
            Item item = std::move(node.items.back());
            node.items.pop_back();
            return item;
        }
        auto largest = node.children.begin();
        for (auto child = node.children.begin(); child != node.children.end(); ++child) {
            if (child->second->count >= largest->second->count) {
                largest = child;
            }
        }
        Item item = popNewestOfLargest(*largest->second);
        if (largest->second->count == 0) {
            node.turns.erase(std::find(node.turns.begin(), node.turns.end(), largest->first));
            node.children.erase(largest);
        }
        return item;
    }

    Node root_;
};

} // namespace vexa
