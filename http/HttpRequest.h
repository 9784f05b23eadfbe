#pragma once

#include "ParameterList.h"

#include <string>

namespace vexa {

/// One request as the endpoint sees it.
struct HttpRequestInfo {
    std::string method;   ///< upper case: GET, POST or HEAD
    std::string target;   ///< as sent, between the method and the version
    std::string version;  ///< as sent, for example HTTP/1.1
    std::string document; ///< the decoded path of the target
    std::string query;    ///< the target's text after its first "?"
    std::string contentType;
    std::string body;             ///< kept only for form bodies
    ParameterList params;         ///< decoded entries, "name=value" or bare
    std::string authorization;    ///< the first non-empty Authorization header, as sent
    bool expectsContinue = false; ///< "Expect: 100-continue" from an HTTP/1.1 client: it
                                  ///< waits for "100 Continue" before it sends its body

    bool isHead() const { return method == "HEAD"; }
};

} // namespace vexa
