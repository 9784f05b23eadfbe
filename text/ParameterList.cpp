#include "ParameterList.h"

#include "IntegerText.h"
#include "PercentDecoding.h"
#include "TextCase.h"

namespace vexa {

std::string_view parameterName(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals);
}

ParameterList ParameterList::decode(std::string_view source) {
    ParameterList list;
    if (source.empty()) {
        return list;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = source.find('&', start);
        std::string part(
            source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        for (char& c : part) {
            if (c == '+') {
                c = ' ';
            }
        }
        list.entries_.push_back(percentDecode(part));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return list;
}

std::string ParameterList::value(std::string_view name) const {
    for (const std::string& entry : entries_) {
        const std::string_view entryName = parameterName(entry);
        if (!entryName.empty() && equalsIgnoringCase(entryName, name)) {
            return entry.substr(entryName.size() + 1);
        }
    }
    return {};
}

bool ParameterList::hasFlag(std::string_view name) const {
    for (const std::string& entry : entries_) {
        if (equalsIgnoringCase(entry, name) || equalsIgnoringCase(parameterName(entry), name)) {
            return true;
        }
    }
    return false;
}

PictureParameters ParameterList::pictureParameters() const {
    PictureParameters parameters;
    const std::string scale = value("z");
    if (!scale.empty()) {
        parameters.scale = static_cast<std::uint8_t>(StrToInt(scale));
    }
    parameters.date = hasFlag("d");
    parameters.time = hasFlag("t");
    return parameters;
}

} // namespace vexa
