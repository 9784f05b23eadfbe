#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace vexa {

/// True for a port argument: it begins with "/p:", in either case.
bool isPortArgument(const QString& argument);
/// True for the start argument: exactly "/s", in either case.
bool isStartArgument(const QString& argument);

/// Splits `text` into fields the way a delimited string list reads its text, with `delimiter`
/// between fields and the double quote as quote character: characters of codes 1 to 32 around
/// fields are skipped, a field is the longest run of characters other than those and the
/// delimiter (or a quoted text, where two quotes stand for one), a delimiter at the very end adds
/// an empty field, and a run of blanks alone also separates two fields.
QStringList splitDelimitedText(const QString& text, QChar delimiter);

/// The port a port argument names: its second field (split at ":") as a 32-bit integer, which
/// may be out of the port range. Throws CaptureError "'<field>' は整数ではありません" when the
/// field is not an integer.
std::int32_t portArgumentValue(const QString& argument);

} // namespace vexa
