// The "/p:" argument: field splitting and the port conversion on arbitrary text. A plain
// argument ("/p:" and one field without blanks, quotes or colons) reads like the field alone.
#include "CaptureError.h"
#include "CommandLine.h"
#include "IntegerText.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string field(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromUtf8(field);
    (void)vexa::splitDelimitedText(text, QLatin1Char(':'));

    const QString argument = QStringLiteral("/p:") + text;
    std::optional<std::int32_t> got;
    try {
        got = vexa::portArgumentValue(argument);
    } catch (const vexa::CaptureError&) {
    }

    bool plain = !text.isEmpty();
    for (const QChar c : text) {
        plain = plain && c.unicode() > 32 && c != QLatin1Char('"') && c != QLatin1Char(':');
    }
    if (plain && got != vexa::parseInteger(text.toStdString())) {
        std::abort();
    }
    return 0;
}
