#include "serve/AdminConnection.h"

#include "serve/AdminServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::serve {

namespace {

// An answer that makes no progress for so long is given up: its client stopped taking it.
constexpr auto kAnswerStall = std::chrono::seconds(30);
// A streamed body is made and held this much at a time.
constexpr std::size_t kPieceBytes = 64 * 1024;

std::string Chunk(std::string_view bytes, bool last)
{
    std::string out;
    if (!bytes.empty()) {
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        out.reserve(bytes.size() + 32);
        out += size;
        out += bytes;
        out += "\r\n";
    }
    if (last)
        out += "0\r\n\r\n";
    return out;
}

} // namespace

AdminConnection::AdminConnection(AdminServer& admin, int fd, std::uint64_t id, std::string client)
    : admin_(admin)
    , fd_(fd)
    , id_(id)
    , client_(std::move(client))
    , accepted_(Clock::now())
{
    deadline_.Set(admin_.loop_,
                  accepted_ + std::chrono::milliseconds(admin_.limits_.requestTimeoutMs));
    if (!admin_.loop_.Watch(fd_, EPOLLIN, *this))
        End();
}

AdminConnection::~AdminConnection()
{
    admin_.loop_.Close(fd_);
}

double AdminConnection::Pace(Clock::time_point now) const
{
    const double seconds = std::max(1.0, std::chrono::duration<double>(now - accepted_).count());
    return double(moved_) / seconds;
}

void AdminConnection::OnEvents(int, std::uint32_t events)
{
    if (!answering_)
        return ReadHead();
    // The client is gone: nothing more can reach it.
    if (events & (EPOLLERR | EPOLLHUP))
        return End();
    if (events & EPOLLOUT)
        Send();
}

void AdminConnection::ReadHead()
{
    const std::size_t maxHead = admin_.limits_.maxHeadBytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            moved_ += static_cast<std::uint64_t>(got);
            in_.append(buffer, static_cast<std::size_t>(got));
            const std::size_t end = in_.find("\r\n\r\n");
            if ((end == std::string::npos && in_.size() > maxHead) ||
                (end != std::string::npos && end + 4 > maxHead))
                return Answer(AdminServer::Text(431, "Request Header Fields Too Large",
                                                "request head too large"));
            if (end != std::string::npos) {
                const std::string head = in_.substr(0, end + 2);
                in_.clear();
                return admin_.Respond(*this, head);
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        return End();
    }
}

void AdminConnection::OnTimer()
{
    End();
}

void AdminConnection::Answer(std::string reply)
{
    answering_ = true;
    out_ = std::move(reply);
    deadline_.Set(admin_.loop_, Clock::now() + kAnswerStall);
    Send();
}

void AdminConnection::Stream(std::shared_ptr<ProxiesBody> body, bool chunked)
{
    body_ = std::move(body);
    lastTaken_ = false;
    chunked_ = chunked;
    Answer(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + body_->ContentType() +
           (chunked ? "\r\nTransfer-Encoding: chunked" : "") +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
    AskPiece();
}

void AdminConnection::TakePiece(std::string bytes, bool last)
{
    pieceAsked_ = false;
    lastTaken_ = last;
    // The wait for the piece was the worker's, not the client's.
    deadline_.Set(admin_.loop_, Clock::now() + kAnswerStall);
    if (last)
        body_.reset();
    out_.erase(0, sent_);
    sent_ = 0;
    out_ += bytes;
    Send();
    AskPiece();
}

void AdminConnection::AskPiece()
{
    if (ended_ || pieceAsked_ || lastTaken_ || out_.size() - sent_ >= kPieceBytes)
        return;
    pieceAsked_ = true;
    admin_.worker_.Ask(id_, [body = body_, chunked = chunked_](std::string& out) {
        if (!chunked)
            return body->Next(out, kPieceBytes);
        std::string text;
        const bool last = body->Next(text, kPieceBytes);
        out = Chunk(text, last);
        return last;
    });
}

void AdminConnection::Send()
{
    bool progressed = false;
    while (sent_ < out_.size()) {
        const ssize_t n = ::send(fd_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            moved_ += static_cast<std::uint64_t>(n);
            progressed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return End();
    }
    if (progressed)
        deadline_.Set(admin_.loop_, Clock::now() + kAnswerStall);
    if (sent_ < out_.size()) {
        if (!admin_.loop_.Watch(fd_, EPOLLOUT, *this))
            return End();
        return AskPiece();
    }
    if (lastTaken_) {
        ::shutdown(fd_, SHUT_WR);
        return End();
    }
    // All sent, the next piece not made yet: nothing to wait for on the socket but its end.
    out_.clear();
    sent_ = 0;
    if (!admin_.loop_.Watch(fd_, 0, *this))
        return End();
    AskPiece();
}

void AdminConnection::End()
{
    if (ended_)
        return;
    ended_ = true;
    deadline_.Cancel();
    admin_.loop_.Close(fd_);
    admin_.Ended(*this);
}

} // namespace tessival::serve
