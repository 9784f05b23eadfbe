#include "AddressGroups.h"

#include <array>

namespace vexa {
namespace {

constexpr std::array<unsigned, 3> kIpv6GroupBits{48, 56, 64};

} // namespace

std::vector<NetworkAddress> addressGroups(const NetworkAddress& address) {
    if (address.family == NetworkAddress::Family::V4) {
        return {address};
    }
    std::vector<NetworkAddress> groups;
    groups.reserve(kIpv6GroupBits.size());
    for (const unsigned bits : kIpv6GroupBits) {
        groups.push_back(maskAddress(address, bits));
    }
    return groups;
}

NetworkAddress widestGroup(const NetworkAddress& address) {
    return address.family == NetworkAddress::Family::V4 ? address
                                                        : maskAddress(address, kIpv6GroupBits.front());
}

} // namespace vexa
