#include "CommandLine.h"

#include "IntegerText.h"

namespace vexa {

namespace {

constexpr QChar kQuote = QLatin1Char('"');

/// Codes 1 to 32: the blanks and control characters skipped around fields.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

/// Reads a quoted field starting at the quote at `pos`; two quotes in a row stand for one. An
/// unclosed quote takes the rest of the text. Leaves `pos` after the closing quote.
QString readQuoted(const QString& text, qsizetype& pos) {
    QString field;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        if (c == kQuote) {
            if (pos + 1 < text.size() && text.at(pos + 1) == kQuote) {
                field += kQuote;
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        field += c;
        ++pos;
    }
    return field;
}

} // namespace

bool isPortArgument(const QString& argument) {
    return argument.startsWith(QStringLiteral("/p:"), Qt::CaseInsensitive);
}

bool isStartArgument(const QString& argument) {
    return argument.compare(QStringLiteral("/s"), Qt::CaseInsensitive) == 0;
}

QStringList splitDelimitedText(const QString& text, QChar delimiter) {
    QStringList fields;
    const qsizetype end = text.size();
    qsizetype pos = 0;
    while (pos < end && isBlank(text.at(pos))) {
        ++pos;
    }
    while (pos < end) {
        if (text.at(pos) == kQuote) {
            fields.append(readQuoted(text, pos));
        } else {
            const qsizetype start = pos;
            while (pos < end && !isBlank(text.at(pos)) && text.at(pos) != delimiter) {
                ++pos;
            }
            fields.append(text.mid(start, pos - start));
        }
        while (pos < end && isBlank(text.at(pos))) {
            ++pos;
        }
        if (pos < end && text.at(pos) == delimiter) {
            if (pos + 1 == end) {
                fields.append(QString());
            }
            do {
                ++pos;
            } while (pos < end && isBlank(text.at(pos)));
        }
    }
    return fields;
}

std::int32_t portArgumentValue(const QString& argument) {
    const QStringList fields = splitDelimitedText(argument, QLatin1Char(':'));
    // A port argument starts with "/p:", so the delimiter always gives a second field.
    return StrToInt(fields.value(1).toStdString());
}

} // namespace vexa
