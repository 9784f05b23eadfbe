#include "ScreenSources.h"

#include "CaptureError.h"

#include <cstdlib>

namespace vexa {
namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

const ScreenBackEnd* findScreenBackEnd(std::string_view name) {
    for (const ScreenBackEnd& backEnd : screenBackEnds()) {
        if (name == backEnd.name) {
            return &backEnd;
        }
    }
    return nullptr;
}

std::string screenBackEndNames() {
    std::string names;
    for (const ScreenBackEnd& backEnd : screenBackEnds()) {
        names += names.empty() ? "" : ", ";
        names += backEnd.name;
    }
    return names;
}

const ScreenBackEnd& chooseScreenBackEnd(const ScreenChoice& choice) {
    const std::string asked = choice.backEnd.empty() ? environmentValue("VEXA_SCREEN") : choice.backEnd;
    if (!asked.empty()) {
        if (const ScreenBackEnd* backEnd = findScreenBackEnd(asked)) {
            return *backEnd;
        }
        throw CaptureError("Unknown screen '" + asked + "' (one of: " + screenBackEndNames() + ")");
    }
    for (const ScreenBackEnd& backEnd : screenBackEnds()) {
        if (backEnd.suitsSession(choice)) {
            return backEnd;
        }
    }
    return screenBackEnds().front();
}

} // namespace vexa
