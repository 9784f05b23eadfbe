#pragma once

#include <QString>
#include <cstddef>

namespace vexa {

/// utf8Prefix for the toolkit's strings: the longest beginning of `text` whose UTF-8 form takes at most
/// `maxBytes` bytes; a cut never falls inside a character (a character that would cross the limit is left out
/// whole). A lone surrogate counts as the replacement character Qt writes for it.
QString utf8Prefix(const QString& text, std::size_t maxBytes);

} // namespace vexa
