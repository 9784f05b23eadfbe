#pragma once

#include <QString>
#include <ostream>

/// Lets GoogleTest print QString values readably (found by argument-dependent lookup, so it lives
/// in QString's namespace).
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
