#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

/// An IP address as the access rules compare it. An IPv4-mapped IPv6 address (::ffff:a.b.c.d, which is
/// how a dual-stack socket reports an IPv4 client) is taken as the IPv4 address it carries.
struct NetworkAddress {
    enum class Family { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{}; ///< IPv4 in the first four bytes, the rest zero

    static NetworkAddress fromV4(const std::array<std::uint8_t, 4>& v4);
    /// An IPv4-mapped address becomes IPv4.
    static NetworkAddress fromV6(const std::array<std::uint8_t, 16>& v6);
    /// Dotted IPv4 or IPv6 text (no zone); nothing for anything else.
    static std::optional<NetworkAddress> parse(std::string_view text);

    unsigned bitCount() const { return family == Family::V4 ? 32 : 128; }
    std::string text() const;
    bool operator==(const NetworkAddress&) const = default;
    auto operator<=>(const NetworkAddress&) const = default;
};

/// An address block in CIDR form.
struct Network {
    NetworkAddress base; ///< host bits zero
    unsigned prefixBits = 0;

    bool contains(const NetworkAddress& address) const;
    std::string text() const;
};

/// The address with every bit after the first `prefixBits` cleared.
NetworkAddress maskAddress(const NetworkAddress& address, unsigned prefixBits);

/// Reads "ADDRESS/BITS" or a lone address (a block of one). Throws std::invalid_argument with a
/// message for the user on a malformed address or length, or when host bits are set
/// ("192.168.1.10/24"), which is more often a typing slip than meant.
Network parseNetwork(std::string_view text);

/// The clients let in: empty lets everyone in.
class AllowList {
public:
    /// Adds every network of "NET[,NET...]"; throws std::invalid_argument as parseNetwork does.
    void add(std::string_view commaList);
    bool empty() const { return networks_.empty(); }
    const std::vector<Network>& networks() const { return networks_; }
    /// Whether `address` lies in one of the networks (always, when the list is empty). IPv4 clients
    /// match IPv4 networks only and IPv6 clients IPv6 ones, so ::/0 means every IPv6 client.
    bool allows(const NetworkAddress& address) const;

private:
    std::vector<Network> networks_;
};

} // namespace vexa
