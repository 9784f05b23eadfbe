#pragma once

#include "NetworkRange.h"

#include <vector>

namespace vexa {

/// The groups a client address counts in when the server shares its work out, widest first: an
/// IPv4 address is a group of its own; an IPv6 address counts in its /48 (one site), its /56 (one
/// customer's usual block) and its /64 (one network), so that a block of many addresses weighs no
/// more than one address does.
std::vector<NetworkAddress> addressGroups(const NetworkAddress& address);

/// The widest group of the address: the address itself for IPv4, its /48 for IPv6.
NetworkAddress widestGroup(const NetworkAddress& address);

} // namespace vexa
