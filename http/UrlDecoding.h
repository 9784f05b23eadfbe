#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa {

/// Percent-decoding as requests use it: "%" and the next two characters, read as a
/// hexadecimal number, become that byte when it lies in 1..255; a sequence that is not such
/// a number, or is 0, is dropped with its characters. Everything else stays as it is.
std::string percentDecode(std::string_view text);

/// The parameter list of a query or form source: split at every "&", "+" turned into a blank,
/// then percent-decoded; one entry per part, empty parts included; no entries for an empty source.
std::vector<std::string> parameterList(std::string_view source);

/// The parameter source: the query string, or for a form body (`isFormBody`) the body, "&"
/// and the query string, leaving out the "&" and whichever of the two is empty.
std::string parameterSource(std::string_view query, std::string_view body, bool isFormBody);

/// The document named by the part of a request target before "?": "*" stays "*"; backslashes
/// become slashes; "scheme://authority/path" becomes "/path"; percent-decoded up to its first
/// "=" (a "+" stays a plus sign).
std::string documentFromTarget(std::string_view path);

/// The name of a parameter entry: the text before its first "=", or nothing when it has none.
std::string_view parameterName(std::string_view entry);

} // namespace vexa
