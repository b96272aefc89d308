#include "download/HttpPeer.h"

#include <chrono>
#include <thread>

namespace tessival::test {

namespace {

// Longer than any client here waits: the peer's own end is what stops it.
constexpr auto kPeerLife = std::chrono::seconds(60);

} // namespace

HttpPeer::HttpPeer(Answer answer, std::string body)
    : answer_(answer)
    , body_(std::move(body))
    , peer_([this](PeerConnection& connection) { Respond(connection); })
{
}

std::string HttpPeer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<std::string> HttpPeer::Requests() const
{
    const std::lock_guard guard(mutex_);
    return requests_;
}

void HttpPeer::Respond(PeerConnection& connection)
{
    const std::string head = connection.ReadUntil("\r\n\r\n", kPeerLife);
    if (!head.ends_with("\r\n\r\n"))
        return;
    {
        const std::lock_guard guard(mutex_);
        requests_.push_back(head);
    }
    switch (answer_) {
    case Answer::Page:
        connection.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
        return;
    case Answer::Silent:
        connection.ReadToEnd(kPeerLife);
        return;
    case Answer::Endless:
        connection.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        connection.SendForever(std::string(1 << 16, 'x'), kPeerLife);
        return;
    case Answer::Trickle:
        connection.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" +
                        body_);
        for (int i = 0; i < 60 && connection.Send(" "); ++i)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        return;
    }
}

} // namespace tessival::test
