/*
 * Finds where a request body ends in a stream of bytes: after a fixed count, or after a chunked
 * body's last chunk and its trailer lines. A RequestBody is made by Fixed or Chunked and then fed
 * with Take as data arrives. Its state and the bytes left carry over between calls, so a body
 * split over many reads is framed the same as one read. Take stops at the first byte that breaks
 * the framing, without counting it, and Ended() then reports true.
 */
#include "serve/RequestBody.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <limits>

namespace tessival::serve {

RequestBody RequestBody::Fixed(std::uint64_t bytes)
{
    // A zero-length body starts ended, so Take returns 0 for any data.
    return RequestBody(bytes == 0 ? State::Ended : State::Fixed, bytes);
}

RequestBody RequestBody::Chunked()
{
    return RequestBody(State::Size, 0);
}

bool RequestBody::Expect(char c, char wanted, State next)
{
    // A byte that breaks the framing ends the body, and is not part of it.
    state_ = c == wanted ? next : State::Ended;
    return c == wanted;
}

std::size_t RequestBody::Take(std::string_view data)
{
    std::size_t i = 0;
    // Each case counts its byte by breaking to the ++i below, or skips that step with continue:
    // data runs advance i themselves, and a byte that ends the body is not counted. For
    // "3\r\nabc\r\n0\r\n\r\n", Take returns 13 and the state is Ended.
    while (i < data.size() && state_ != State::Ended) {
        const char c = data[i];
        switch (state_) {
        case State::Fixed:
        case State::Data: {
            const std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(left_, data.size() - i));
            i += run;
            left_ -= run;
            if (left_ == 0)
                state_ = state_ == State::Fixed ? State::Ended : State::DataCr;
            continue;
        }
        case State::Size: {
            const int digit = HexDigitValue(c);
            if (digit >= 0) {
                // A size beyond 60 bits is no body anyone sends: the stream is broken.
                if (left_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
                    state_ = State::Ended;
                    continue;
                }
                left_ = left_ * 16 + static_cast<std::uint64_t>(digit);
                sizeSeen_ = true;
            } else if (sizeSeen_ && (c == ';' || c == ' ' || c == '\t')) {
                state_ = State::Extension;
            } else if (sizeSeen_ && c == '\r') {
                state_ = State::SizeLf;
            } else {
                state_ = State::Ended; // not a chunked body: pass nothing more
                continue;
            }
            break;
        }
        case State::Extension:
            if (c == '\r')
                state_ = State::SizeLf;
            break;
        case State::SizeLf:
            if (!Expect(c, '\n', State::Data))
                continue;
            sizeSeen_ = false;
            // A size of zero marks the last chunk, and trailer lines follow until an empty one.
            if (left_ == 0) {
                state_ = State::Trailer;
                trailerLineEmpty_ = true;
            }
            break;
        case State::DataCr:
            if (!Expect(c, '\r', State::DataLf))
                continue;
            break;
        case State::DataLf:
            if (!Expect(c, '\n', State::Size))
                continue;
            break;
        case State::Trailer:
            if (c == '\r')
                state_ = State::TrailerLf;
            else
                trailerLineEmpty_ = false;
            break;
        case State::TrailerLf:
            // Only the CRLF that closes an empty line ends the body, and its LF is counted.
            if (!Expect(c, '\n', trailerLineEmpty_ ? State::Ended : State::Trailer))
                continue;
            trailerLineEmpty_ = true;
            break;
        case State::Ended:
            break;
        }
        ++i;
    }
    return i;
}

} // namespace tessival::serve
