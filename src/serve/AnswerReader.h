#pragma once

// An upstream's answer to a forwarded request, read so the client's connection can carry the
// next request: where its head and body end, its status (to pass an upstream over), and its
// head written again for the client without the upstream's hop-by-hop headers. Bytes in, no
// sockets.

#include "serve/RequestBody.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tessival::serve {

class AnswerReader final {
public:
    enum class Step {
        NeedMore, // the head is not complete yet
        Interim,  // a 1xx answer's head was taken out of `in`: pass it on, a final one follows
        Head,     // the final head was taken out of `in`; what follows it is body
        Bad,      // not an HTTP answer, or a head too large
    };

    // `headRequest`: the request was HEAD, so the answer has no body whatever it says.
    AnswerReader(bool headRequest, std::size_t maxHead);

    // Takes a complete head from the start of `in`.
    Step FeedHead(std::string& in);
    // The head taken last, written for the client: Connection as `keepAlive` says, which must
    // be false when the answer ends only with the connection.
    std::string ClientHead(bool keepAlive) const;
    const std::string& InterimHead() const { return interim_; }
    int Status() const { return status_; }
    // The body's end is known from the head (length, chunks, or none at all).
    bool Framed() const { return !untilClose_; }

    // How many of `data`'s first bytes belong to the body.
    std::size_t TakeBody(std::string_view data);
    bool BodyEnded() const;

private:
    bool headRequest_;
    std::size_t maxHead_;
    int status_ = 0;
    std::string statusLine_;
    std::string headers_; // kept ones, each ending in CRLF
    std::string interim_;
    bool untilClose_ = false;
    std::optional<RequestBody> body_;
};

} // namespace tessival::serve
