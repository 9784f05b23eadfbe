/*
 * Tests the way from text to an access decision: addresses are parsed, networks are read from an
 * address and prefix length, and an allow list matches clients against them. An IPv4 address in
 * mapped IPv6 form becomes plain IPv4 when it is parsed, and the later steps depend on that,
 * because a network matches only clients of its own family. Malformed text gives an empty optional
 * for an address and std::invalid_argument for a network or list.
 */
#include "NetworkRange.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vexa {
namespace {

NetworkAddress address(const char* text) {
    const std::optional<NetworkAddress> parsed = NetworkAddress::parse(text);
    // Records the failure but lets the test go on, so the return below needs a fallback value.
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(NetworkAddress{});
}

TEST(NetworkAddress, MappedIpv6IsTheIpv4AddressItCarries) {
    EXPECT_EQ(address("::ffff:10.1.2.3"), address("10.1.2.3"));
    EXPECT_EQ(address("::ffff:10.1.2.3").family, NetworkAddress::Family::V4);
    EXPECT_EQ(address("::ffff:10.1.2.3").text(), "10.1.2.3");
    EXPECT_EQ(address("::1").family, NetworkAddress::Family::V6);
    EXPECT_EQ(address("2001:DB8::1").text(), "2001:db8::1");
    // IPv4-compatible (deprecated) and NAT64 addresses stay IPv6.
    EXPECT_EQ(address("::10.1.2.3").family, NetworkAddress::Family::V6);
    EXPECT_EQ(address("64:ff9b::10.1.2.3").family, NetworkAddress::Family::V6);
    for (const char* bad : {"", "1.2.3", "10.1", "167772161", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.",
                            "::ffff:1.2.3", "fe80::1%lo", "host", " 1.2.3.4", "1::2::3"}) {
        EXPECT_FALSE(NetworkAddress::parse(bad).has_value()) << bad;
    }
}

TEST(Network, ParsesCidrAndLoneAddresses) {
    // A lone address gets the full length of its family, 32 or 128. A mapped network loses the 96
    // bits in front of the IPv4 part, so /104 becomes /8 and /96 becomes /0.
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"127.0.0.2", "127.0.0.2/32"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"192.168.1.128/25", "192.168.1.128/25"},
        {"::/0", "::/0"},
        {"::1", "::1/128"},
        {"2001:db8::/32", "2001:db8::/32"},
        {"fc00::/7", "fc00::/7"},
        {"::ffff:10.0.0.0/104", "10.0.0.0/8"},
        {"::ffff:10.1.2.3", "10.1.2.3/32"},
        {"::ffff:0.0.0.0/96", "0.0.0.0/0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parseNetwork(row.text).text(), row.expected) << row.text;
    }
}

TEST(Network, RefusesMalformedNetworksWithAReason) {
    // An address with bits set beyond its prefix is refused with a suggestion: fd is 11111101, and
    // keeping its first seven bits gives fc. A mapped network needs at least /96, since a shorter
    // prefix would cut into the marker in front of the IPv4 part.
    const struct {
        const char* text;
        const char* reason;
    } rows[] = {
        {"10.0.0.0/33", "at most 32"},
        {"::/129", "at most 128"},
        {"10.0.0.0/", "must be a number"},
        {"10.0.0.0/-1", "must be a number"},
        {"10.0.0.0/+8", "must be a number"},
        {"10.0.0.0/8/8", "must be a number"},
        {"10.0.0.0/0008", "must be a number"},
        {"10.0.0.0/8 ", "must be a number"},
        {"192.168.1.10/24", "did you mean 192.168.1.0/24?"},
        {"fd00::/7", "did you mean fc00::/7?"},
        {"::ffff:10.0.0.0/95", "96..128"},
        {"10.0.0/8", "expected an IPv4 or IPv6 address"},
        {"fe80::%eth0/64", "expected an IPv4 or IPv6 address"},
        {"/8", "expected an IPv4 or IPv6 address"},
        {"", "expected an IPv4 or IPv6 address"},
    };
    for (const auto& row : rows) {
        try {
            parseNetwork(row.text);
            // Reached only when nothing was thrown; the remaining rows still run.
            ADD_FAILURE() << row.text << " was taken";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(row.reason), std::string::npos) << row.text << ": " << message;
            // The message must also quote the whole input, so that a bad item can be found.
            EXPECT_NE(message.find(std::string("'") + row.text + "'"), std::string::npos) << message;
        }
    }
}

TEST(AllowList, MatchesClientsOfTheirOwnFamilyAtEachPrefixBoundary) {
    AllowList list;
    // Each add() extends the list; the later calls do not replace these networks.
    list.add("127.0.0.2/32,10.0.0.0/8");
    list.add("2001:db8:1::/48");
    list.add("192.168.1.128/25");
    const struct {
        const char* client;
        bool allowed;
    } rows[] = {
        {"127.0.0.2", true},
        {"127.0.0.3", false},
        {"::ffff:127.0.0.2", true}, // an IPv4 client seen on a dual-stack socket
        {"10.255.255.255", true},
        {"11.0.0.0", false},
        {"9.255.255.255", false},
        {"192.168.1.128", true},
        {"192.168.1.255", true},
        {"192.168.1.127", false},
        {"2001:db8:1:ffff::1", true},
        {"2001:db8:2::1", false},
        {"::1", false},
        {"::a00:1", false}, // ::10.0.0.1 in the old compatible form is an IPv6 address
    };
    for (const auto& row : rows) {
        EXPECT_EQ(list.allows(address(row.client)), row.allowed) << row.client;
    }
}

TEST(AllowList, FamiliesStaySeparateAndEmptyAllowsEveryone) {
    AllowList everyone;
    EXPECT_TRUE(everyone.empty());
    EXPECT_TRUE(everyone.allows(address("203.0.113.9")));

    AllowList ipv6;
    ipv6.add("::/0");
    EXPECT_TRUE(ipv6.allows(address("2001:db8::1")));
    EXPECT_FALSE(ipv6.allows(address("::ffff:203.0.113.9")));
    AllowList ipv4;
    ipv4.add("0.0.0.0/0");
    EXPECT_TRUE(ipv4.allows(address("::ffff:203.0.113.9")));
    EXPECT_FALSE(ipv4.allows(address("::1")));
}

TEST(AllowList, AListWithABadItemAddsNothing) {
    AllowList list;
    // Most rows start with a valid network, which must not stay behind when a later item is
    // refused. Blanks after a comma are not skipped.
    for (const char* bad :
         {"10.0.0.0/8,", ",10.0.0.0/8", "10.0.0.0/8,,::1", "10.0.0.0/8, ::1", "10.0.0.0/8,bad"}) {
        EXPECT_THROW(list.add(bad), std::invalid_argument) << bad;
    }
    // One list served all the rows, so a leftover from any of them would show here.
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace vexa
