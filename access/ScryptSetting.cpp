/*
 * Translates scrypt parameters to and from their "$7$" text and writes bytes in crypt's base 64;
 * no hashing happens here. Reading goes from parse through readParameter to digitValue, and
 * writing from hashText through text to writeParameter. Both directions share one alphabet, in
 * which a character's position is its 6-bit value, so its order must not change.
 */
#include "ScryptSetting.h"

#include <algorithm>

namespace vexa {
namespace {

constexpr std::string_view kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kMethod = "$7$";
/// Characters of r and of p: 30 bits each.
constexpr std::size_t kParameterDigits = 5;

std::optional<unsigned> digitValue(char c) {
    const std::size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(at));
}

// The first digit holds the lowest 6 bits: "6...." is 8, since "6" stands at position 8 and "." at
// 0. Five digits shift by at most 24 bits, so the value fits.
std::optional<std::uint32_t> readParameter(std::string_view digits) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::optional<unsigned> digit = digitValue(digits[i]);
        if (!digit) {
            return std::nullopt;
        }
        value |= *digit << (6 * i);
    }
    return value;
}

// Holds values below 2^30; higher bits are dropped.
std::string writeParameter(std::uint32_t value) {
    std::string digits;
    for (std::size_t i = 0; i < kParameterDigits; ++i) {
        digits.push_back(kAlphabet[(value >> (6 * i)) & 63]);
    }
    return digits;
}

} // namespace

std::string cryptBase64(std::span<const unsigned char> bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < count; ++i) {
            group |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        }
        // One character per 6 bits begun: a tail of 1 byte gives 2 characters, of 2 bytes gives 3.
        // A 32-byte key thus becomes 10 * 4 + 3 = 43.
        for (std::size_t bits = 0; bits < 8 * count; bits += 6) {
            text.push_back(kAlphabet[group & 63]);
            group >>= 6;
        }
    }
    return text;
}

std::optional<ScryptSetting> ScryptSetting::parse(std::string_view text) {
    // At least 14 characters (3 + 1 + 10) keep the fixed positions read below inside the text.
    if (!text.starts_with(kMethod) || text.size() < kMethod.size() + 1 + 2 * kParameterDigits) {
        return std::nullopt;
    }
    text.remove_prefix(kMethod.size());
    const std::optional<unsigned> log2N = digitValue(text[0]);
    const std::optional<std::uint32_t> r = readParameter(text.substr(1, kParameterDigits));
    const std::optional<std::uint32_t> p = readParameter(text.substr(1 + kParameterDigits, kParameterDigits));
    if (!log2N || !r || !p || *log2N < 1 || *log2N > 63 || *r == 0 || *p == 0) {
        return std::nullopt;
    }
    text.remove_prefix(1 + 2 * kParameterDigits);
    ScryptSetting setting;
    setting.log2N = *log2N;
    setting.blockSize = *r;
    setting.parallelism = *p;
    // Without a closing "$", find gives npos and the whole rest is the salt, so a bare setting and
    // a full hash parse alike.
    setting.salt = std::string(text.substr(0, text.find('$')));
    if (setting.salt.empty()) {
        return std::nullopt;
    }
    return setting;
}

ScryptSetting ScryptSetting::withSalt(std::span<const unsigned char> randomBytes) {
    ScryptSetting setting;
    setting.salt = cryptBase64(randomBytes);
    return setting;
}

std::string ScryptSetting::text() const {
    // log2N indexes the alphabet and must stay below 64. The default parameters give
    // "$7$C6..../....", with the salt after it.
    return std::string(kMethod) + kAlphabet[log2N] + writeParameter(blockSize) + writeParameter(parallelism) +
           salt;
}

std::string ScryptSetting::hashText(std::span<const unsigned char> key) const {
    return text() + '$' + cryptBase64(key);
}

} // namespace vexa
