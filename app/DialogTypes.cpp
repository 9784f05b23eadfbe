#include "DialogTypes.h"

namespace vexa {

std::string errorReportText(const std::string& message) {
    if (message.empty()) {
        return message;
    }
    // Every character beyond ASCII sorts after "."; its last byte is 0x80 or more, so the last
    // byte alone decides.
    const auto last = static_cast<unsigned char>(message.back());
    return last > '.' ? message + "." : message;
}

} // namespace vexa
