#pragma once

// Where a forwarded request's body ends in what the client sends after the head. Bytes past it
// would reach the upstream as a request of their own, with whatever the client put in it
// (its front credentials among them), so the relay passes the body and no more.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessival::serve {

class RequestBody final {
public:
    static RequestBody Fixed(std::uint64_t bytes);
    static RequestBody Chunked();

    // How many of `data`'s first bytes belong to the body; the rest comes after it.
    std::size_t Take(std::string_view data);
    bool Ended() const { return state_ == State::Ended; }

private:
    enum class State {
        Fixed,
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        Trailer,
        TrailerLf,
        Ended
    };
    explicit RequestBody(State state, std::uint64_t left)
        : state_(state)
        , left_(left)
    {
    }

    // Moves to `next` when `c` is `wanted`; otherwise the body has ended before `c`.
    bool Expect(char c, char wanted, State next);

    State state_;
    std::uint64_t left_; // bytes of the fixed body or of the current chunk
    bool sizeSeen_ = false;
    bool trailerLineEmpty_ = true;
};

} // namespace tessival::serve
