#include "Utf8Limit.h"

#include "TrayRules.h"

#include <QStringView>

namespace vexa {

QString utf8Prefix(const QString& text, std::size_t maxBytes) {
    std::size_t bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const QChar unit = text.at(end);
        // A surrogate pair is one character of four bytes; a lone surrogate is written by Qt's
        // UTF-8 encoder as a replacement character of three bytes.
        const bool pair =
            unit.isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const std::size_t length = pair ? 4 : (unit.isSurrogate() ? 3 : utf8Length(unit.unicode()));
        if (bytes + length > maxBytes) {
            break;
        }
        bytes += length;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

} // namespace vexa
