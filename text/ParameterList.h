#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

/// What a request asks of the picture, as /capture and /stream read it alike.
struct PictureParameters {
    std::uint8_t scale = 100; ///< "z": size in percent, the low 8 bits of the number; 100 without it
    bool date = false;        ///< "d": the date stamped on
    bool time = false;        ///< "t": the time stamped on
    auto operator<=>(const PictureParameters&) const = default;
};

/// The name of a parameter entry: the text before its first "=", or nothing when it has none.
std::string_view parameterName(std::string_view entry);

/// A request's parameters: its decoded entries, "name=value" or bare, in the order sent, and what
/// they say. Names are looked up without regard to the case of ASCII letters.
class ParameterList {
public:
    using const_iterator = std::vector<std::string>::const_iterator;

    ParameterList() = default;
    /// The entries as they stand, already decoded.
    ParameterList(std::initializer_list<std::string> entries) : entries_(entries) {}
    explicit ParameterList(std::vector<std::string> entries) : entries_(std::move(entries)) {}

    /// The parameter list of a query or form source: split at every "&", "+" turned into a blank,
    /// then percent-decoded; one entry per part, empty parts included; no entries for an empty source.
    static ParameterList decode(std::string_view source);

    const std::vector<std::string>& entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    /// The value of the first entry named `name`; empty when there is none, it has no "=", or its
    /// value is empty.
    std::string value(std::string_view name) const;

    /// Whether the flag `name` is present, bare or with any value.
    bool hasFlag(std::string_view name) const;

    /// The picture parameters "z", "d" and "t". Throws TextError ("'%s' は整数ではありません") for a
    /// "z" that is not an integer.
    PictureParameters pictureParameters() const;

    bool operator==(const ParameterList&) const = default;

private:
    std::vector<std::string> entries_;
};

} // namespace vexa
