#pragma once

#include <string>
#include <string_view>

namespace vexa {

// Which parts of a request its document and its parameters are read from.

/// The parameter source: the query string, or for a form body (`isFormBody`) the body, "&"
/// and the query string, leaving out the "&" and whichever of the two is empty.
std::string parameterSource(std::string_view query, std::string_view body, bool isFormBody);

/// The document named by the part of a request target before "?": "*" stays "*"; backslashes
/// become slashes; "scheme://authority/path" becomes "/path"; percent-decoded up to its first
/// "=" (a "+" stays a plus sign).
std::string documentFromTarget(std::string_view path);

} // namespace vexa
