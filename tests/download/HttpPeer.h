#pragma once

#include "support/LoopbackPeer.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tessival::test {

// A small HTTP server on 127.0.0.1 written for the tests: it keeps the head of every request it
// gets and answers each in one of a few ways, including the hostile ones real servers do not.
class HttpPeer final {
public:
    enum class Answer {
        Page,    // 200 with the body
        Silent,  // reads the request and never answers
        Endless, // 200 without a length, then bytes until the client goes away
        Trickle, // 200 without a length, the body at once, then a space a second for ever
    };

    explicit HttpPeer(Answer answer, std::string body = {});

    std::uint16_t Port() const { return peer_.Port(); }
    std::string Url(const std::string& path) const;
    // The request heads received so far, up to and including the empty line.
    std::vector<std::string> Requests() const;

private:
    void Respond(PeerConnection& connection);

    Answer answer_;
    std::string body_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    LoopbackPeer peer_; // last: destroyed first, it ends the scripts that use the members above
};

} // namespace tessival::test
