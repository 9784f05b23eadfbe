#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexa {

/// Live pictures for a long response in parts (multipart/x-mixed-replace). The server asks for
/// a viewer's subscription and writes each part handed to it; when the connection is slower than
/// the parts come, it keeps only the newest part waiting, so a slow viewer skips parts.
class StreamSource {
public:
    /// Receives the next part, whole and ready to send, or nullptr when the stream has ended.
    /// Called on any thread; must be quick.
    using PartSink = std::function<void(std::shared_ptr<const std::string> part)>;

    struct Start {
        /// Held by the connection for as long as it wants parts; dropping it ends the subscription.
        std::shared_ptr<void> subscription;
        /// The answer instead of a stream (a bad parameter, too many viewers).
        std::optional<HttpResponseInfo> refusal;
        /// The response's content type, boundary included.
        std::string contentType;
    };

    virtual ~StreamSource() = default;
    /// What `request` would be answered, without subscribing (HEAD): the refusal, or the content
    /// type. Nothing starts. Called on the event thread; quick.
    virtual Start check(const HttpRequestInfo& request) const = 0;
    /// Starts delivering parts for `request` to `sink`. Called on the event thread; quick.
    virtual Start subscribe(const HttpRequestInfo& request, PartSink sink) = 0;
    /// Ends every subscription; no sink is called after it returns. Subscribing works again later.
    virtual void stop() = 0;
};

} // namespace vexa
