#pragma once

// One client of the admin listener: its request head read (bounded in size and time), then one
// answer, whole or streamed in pieces as the socket drains, then closed.

#include "engine/EventLoop.h"
#include "serve/AdminPages.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::serve {

class AdminServer;

class AdminConnection final : private LoopWatcher, private LoopTimer {
public:
    using Clock = EventLoop::Clock;

    // `client`: the peer's address, as the request rate counts it.
    AdminConnection(AdminServer& admin, int fd, std::uint64_t id, std::string client);
    ~AdminConnection();
    AdminConnection(const AdminConnection&) = delete;
    AdminConnection& operator=(const AdminConnection&) = delete;

    std::uint64_t Id() const { return id_; }
    const std::string& Client() const { return client_; }
    // Bytes moved either way per second since it was accepted (its age taken as a second at
    // least): the slowest client is the one that makes room at the connection limit.
    double Pace(Clock::time_point now) const;

    // A whole answer, then the connection closes.
    void Answer(std::string reply);
    // A /proxies answer: the head at once, then the body a piece at a time from the worker;
    // `chunked` false (an HTTP/1.0 client): the body ends where the connection does.
    void Stream(std::shared_ptr<ProxiesBody> body, bool chunked);
    // A piece the worker made for this connection.
    void TakePiece(std::string bytes, bool last);
    // Closed without a word, to make room for another client.
    void Evict() { End(); }

private:
    void OnEvents(int fd, std::uint32_t events) override;
    void OnTimer() override;
    void ReadHead();
    void Send();
    // Asks the worker for the next piece once what is left to send is less than one.
    void AskPiece();
    void End();

    AdminServer& admin_;
    int fd_;
    std::uint64_t id_;
    std::string client_;
    Clock::time_point accepted_;
    Deadline deadline_{*this};
    std::string in_;
    std::string out_;
    std::size_t sent_ = 0;
    std::uint64_t moved_ = 0; // bytes read and sent
    std::shared_ptr<ProxiesBody> body_;
    bool answering_ = false;
    bool pieceAsked_ = false;
    bool lastTaken_ = true; // no more pieces to come
    bool chunked_ = true;
    bool ended_ = false;
};

} // namespace tessival::serve
