/*
 * Turns the value of a Basic Authorization header into a user name and password, and converts
 * bytes to and from Base64. Decoding looks characters up in a table built at compile time from the
 * alphabet that encoding indexes, so the two directions cannot drift apart. Input that breaks a
 * rule yields nothing rather than a partial result.
 */
#include "BasicCredentials.h"

#include "TextCase.h"

#include <array>
#include <cstdint>

namespace vexa {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xff;

constexpr std::array<std::uint8_t, 256> decodingTable() {
    std::array<std::uint8_t, 256> table{};
    // Digits have the values 0..63, so 0xff is free to mark other characters, '=' among them.
    table.fill(kNotBase64);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecoding = decodingTable();

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two '=' count as padding; a third, or one further forward, reaches the loop below
    // and is refused there.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const std::uint8_t value = kDecoding[static_cast<unsigned char>(text[i])];
        if (value == kNotBase64) {
            return std::nullopt;
        }
        // Bits already emitted drop off the top of the unsigned value; only the low bitCount bits
        // still matter. "TWE=" gives 19, 22 and 4: 'M' after the second digit, 'a' after the
        // third, two zero bits left over.
        bits = (bits << 6) | value;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xff));
        }
    }
    // What is left over must be padding bits, all zero.
    if ((bits & ((1u << bitCount) - 1)) != 0) {
        // Keeps one text per byte string: "TQ==" decodes to "M", while "TR==" leaves 0001 and is
        // refused.
        return std::nullopt;
    }
    return bytes;
}

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                        << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            text.push_back(kAlphabet[(group >> shift) & 0x3f]);
        }
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left gives two digits and "==", two give three digits and "="; the missing low
        // bits are zero, as decodeBase64 demands.
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        text.push_back(kAlphabet[(group >> 18) & 0x3f]);
        text.push_back(kAlphabet[(group >> 12) & 0x3f]);
        text.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=');
        text.push_back('=');
    }
    return text;
}

bool isValidUserName(std::string_view user) {
    if (user.empty() || user.size() > kMaxUserBytes) {
        return false;
    }
    for (const char c : user) {
        // Where char is signed, bytes from 0x80 up would be negative and so below 0x20; the cast
        // lets UTF-8 names through.
        if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::optional<BasicCredentials> decodeBasicCredentials(std::string_view authorization) {
    authorization = trimBlanks(authorization);
    const std::size_t blank = authorization.find_first_of(" \t");
    if (blank == std::string_view::npos || !equalsIgnoringCase(authorization.substr(0, blank), "Basic")) {
        return std::nullopt;
    }
    const std::string_view token = trimBlanks(authorization.substr(blank));
    // (256 + 1 + 1024 + 2) / 3 * 4 = 1708 characters hold the largest pair; checking first bounds
    // the decoding work.
    if (token.size() > (kMaxUserBytes + 1 + kMaxPasswordBytes + 2) / 3 * 4) {
        return std::nullopt;
    }
    const std::optional<std::string> decoded = decodeBase64(token);
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t colon = decoded->find(':');
    // The password may be empty and may hold further colons, as only the first one splits.
    if (colon == std::string::npos || colon == 0 || colon > kMaxUserBytes ||
        decoded->size() - colon - 1 > kMaxPasswordBytes) {
        return std::nullopt;
    }
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

} // namespace vexa
