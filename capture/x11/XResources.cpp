#include "XResources.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vexa {

std::optional<int> dotsPerInchFromResources(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi";
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);

        if (!line.starts_with(kName)) {
            continue;
        }
        line.remove_prefix(kName.size());
        const std::size_t colon = line.find_first_not_of(" \t");
        if (colon == std::string_view::npos || line[colon] != ':') {
            continue;
        }
        line.remove_prefix(colon + 1);
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        line.remove_prefix(start);
        double value = 0;
        const auto [last, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc() || !(value >= 1 && value <= 10000)) {
            return std::nullopt;
        }
        return static_cast<int>(std::lround(value));
    }
    return std::nullopt;
}

} // namespace vexa
