/*
 * Reads addresses and blocks from text and tests whether an address lies in a listed block. The
 * factory functions bring addresses to one form, IPv4-mapped ones as IPv4 and unused bytes zero,
 * so that plain equality of family and bytes decides a match. parseNetwork() builds on
 * NetworkAddress::parse() and maskAddress() and yields blocks with zero host bits, which
 * Network::contains() relies on. AllowList gathers such blocks and stops at the first that
 * contains the address.
 */
#include "NetworkRange.h"

#include <asio/ip/address.hpp>
#include <charconv>
#include <stdexcept>

namespace vexa {
namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const std::array<std::uint8_t, 16>& v6) {
    for (std::size_t i = 0; i < kMappedPrefix.size(); ++i) {
        if (v6[i] != kMappedPrefix[i]) {
            return false;
        }
    }
    return true;
}

/// Four decimal numbers 0..255 without leading zeros, joined by dots: IPv4 text as inet_pton
/// reads it. Some systems' parsers also take the old shorthand forms ("10.1", "1.2.3"), which name
/// other addresses than a reader expects; they are refused on every platform alike.
bool isDottedQuad(std::string_view text) {
    int parts = 0;
    for (std::size_t start = 0;; ++parts) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        unsigned value = 0;
        const char* end = part.data() + part.size();
        // For an unsigned value from_chars takes no sign and skips no blanks; a stop before the
        // end means other characters follow the digits.
        const auto [stop, error] = std::from_chars(part.data(), end, value);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') || error != std::errc() ||
            stop != end || value > 255) {
            return false;
        }
        if (dot == std::string_view::npos) {
            // parts counts the dots passed, so a fourth number is reached at 3; "1.2.3" ends at 2
            // and a fifth number at 4.
            return parts == 3;
        }
        start = dot + 1;
    }
}

[[noreturn]] void badNetwork(std::string_view text, const std::string& why) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a network (" + why + ")");
}

} // namespace

NetworkAddress NetworkAddress::fromV4(const std::array<std::uint8_t, 4>& v4) {
    NetworkAddress address;
    address.family = Family::V4;
    // The other twelve bytes stay zero, which matters because comparison covers all sixteen.
    std::copy(v4.begin(), v4.end(), address.bytes.begin());
    return address;
}

NetworkAddress NetworkAddress::fromV6(const std::array<std::uint8_t, 16>& v6) {
    if (isMapped(v6)) {
        return fromV4({v6[12], v6[13], v6[14], v6[15]});
    }
    NetworkAddress address;
    address.family = Family::V6;
    address.bytes = v6;
    return address;
}

std::optional<NetworkAddress> NetworkAddress::parse(std::string_view text) {
    asio::error_code error;
    const std::string copy(text);
    if (copy.find('%') != std::string::npos) {
        return std::nullopt; // a zone names an interface, not an address block
    }
    // IPv4 text, alone or at the end of an IPv6 address.
    const std::size_t colon = copy.rfind(':');
    const std::string_view v4Part =
        colon == std::string::npos ? std::string_view(copy) : std::string_view(copy).substr(colon + 1);
    // IPv6 text without a dot after its last colon skips this check; "::ffff:10.1" is caught here
    // by its tail "10.1".
    if ((colon == std::string::npos || v4Part.find('.') != std::string_view::npos) && !isDottedQuad(v4Part)) {
        return std::nullopt;
    }
    const asio::ip::address address = asio::ip::make_address(copy, error);
    if (error) {
        return std::nullopt;
    }
    if (address.is_v4()) {
        return fromV4(address.to_v4().to_bytes());
    }
    return fromV6(address.to_v6().to_bytes());
}

std::string NetworkAddress::text() const {
    if (family == Family::V4) {
        return asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}).to_string();
    }
    return asio::ip::address_v6(bytes).to_string();
}

NetworkAddress maskAddress(const NetworkAddress& address, unsigned prefixBits) {
    NetworkAddress masked = address;
    for (unsigned byte = 0; byte < 16; ++byte) {
        const unsigned firstBit = byte * 8;
        if (prefixBits <= firstBit) {
            masked.bytes[byte] = 0;
        } else if (prefixBits < firstBit + 8) {
            // For 20 bits, bytes 0 and 1 stay whole, byte 2 is ANDed with 0xf0 (0xff << 4 cut to a
            // byte) and the rest become zero.
            masked.bytes[byte] &= static_cast<std::uint8_t>(0xff << (firstBit + 8 - prefixBits));
        }
    }
    return masked;
}

bool Network::contains(const NetworkAddress& address) const {
    return address.family == base.family && maskAddress(address, prefixBits) == base;
}

std::string Network::text() const { return base.text() + "/" + std::to_string(prefixBits); }

Network parseNetwork(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::optional<NetworkAddress> address = NetworkAddress::parse(text.substr(0, slash));
    if (!address) {
        badNetwork(text, "expected an IPv4 or IPv6 address, optionally followed by /BITS");
    }
    // Without a slash this value stands: 32 or 128 bits, a block of one address.
    unsigned bits = address->bitCount();
    if (slash != std::string_view::npos) {
        const std::string_view length = text.substr(slash + 1);
        const char* end = length.data() + length.size();
        const auto [stop, error] = std::from_chars(length.data(), end, bits);
        if (length.empty() || error != std::errc() || stop != end || length.size() > 3) {
            badNetwork(text, "the prefix length must be a number");
        }
        // An IPv4-mapped block written in IPv6 form counts its bits after the mapped prefix.
        const bool mappedForm = address->family == NetworkAddress::Family::V4 &&
                                text.substr(0, slash).find(':') != std::string_view::npos;
        if (mappedForm) {
            if (bits < 96 || bits > 128) {
                badNetwork(text, "an IPv4-mapped block needs a prefix length of 96..128");
            }
            bits -= 96;
        }
    }
    if (bits > address->bitCount()) {
        badNetwork(text, "the prefix length is at most " + std::to_string(address->bitCount()));
    }
    const Network network{maskAddress(*address, bits), bits};
    if (!(network.base == *address)) {
        badNetwork(text, "host bits are set; did you mean " + network.text() + "?");
    }
    return network;
}

void AllowList::add(std::string_view commaList) {
    // Collected apart from networks_, so that a bad item throws with the list unchanged instead of
    // half extended.
    std::vector<Network> added;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = commaList.find(',', start);
        // With no comma left, comma - start is huge and substr cuts it to the rest. After a
        // trailing comma, start equals the size and the item comes out empty, which is refused.
        const std::string_view item = commaList.substr(start, comma - start);
        if (item.empty()) {
            throw std::invalid_argument("'" + std::string(commaList) + "' has an empty network");
        }
        added.push_back(parseNetwork(item));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    networks_.insert(networks_.end(), added.begin(), added.end());
}

bool AllowList::allows(const NetworkAddress& address) const {
    if (networks_.empty()) {
        return true;
    }
    for (const Network& network : networks_) {
        if (network.contains(address)) {
            return true;
        }
    }
    return false;
}

} // namespace vexa
