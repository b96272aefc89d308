/*
 * A scripted TCP server on loopback for tests. The constructor binds an ephemeral port and starts
 * an accept thread, and each accepted connection gets its own thread running the script with a
 * PeerConnection. Every read passes through ReadSome, which appends to that connection's pending
 * buffer and records the bytes into the peer's shared received_ under lock_. The shared stopping_
 * flag makes every wait return only what has already arrived, which lets Stop join all threads
 * quickly.
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tessival::test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a peer being destroyed is noticed quickly.
constexpr auto kSlice = 50ms;

// Built in network byte order; port 0 lets the kernel pick an ephemeral port, which BoundPort
// reads back afterwards.
sockaddr_in LoopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(LoopbackPeer::kAddress);
    return address;
}

// Throws rather than return a port that could be wrong, so a peer never reports a port it isn't
// bound to.
std::uint16_t BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

} // namespace

// A plain blocking connect with no timeout; on any failure the socket is closed before -1 is
// returned, so nothing leaks.
int DialLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

PeerConnection::PeerConnection(int fd, const std::atomic<bool>& stopping,
                               std::function<void(std::string_view)> record)
    : fd_(fd)
    , stopping_(stopping)
    , record_(std::move(record))
{
}

PeerConnection::~PeerConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns true once poll reports any event, including a hangup or error, and leaves it to recv to
// tell data from a close. Each poll lasts at most one 50 ms slice so stopping_ is checked often.
// EINTR retries, and any other poll failure gives false.
bool PeerConnection::WaitFor(short events, Clock::time_point deadline) const
{
    if (fd_ < 0)
        return false;
    for (;;) {
        // A zero timeout only looks at what is already queued, so a stopping peer never blocks.
        if (stopping_) {
            // Being stopped: only what has already arrived.
            pollfd entry{fd_, events, 0};
            return ::poll(&entry, 1, 0) > 0;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // The slice is the smaller of what remains and 50 ms. It is rounded up to whole
        // milliseconds, so 0.3 ms left polls for 1 ms instead of spinning at 0.
        const auto slice = std::min<Clock::duration>(
            deadline - now, std::chrono::duration_cast<Clock::duration>(kSlice));
        pollfd entry{fd_, events, 0};
        const int ready =
            ::poll(&entry, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// MSG_DONTWAIT guards against a wake with nothing to read. EAGAIN and EINTR count as "may still
// come", so the caller loops and the deadline decides. A return of 0 (orderly close) or a real
// error gives false.
bool PeerConnection::ReadSome(Clock::time_point deadline)
{
    if (!WaitFor(POLLIN, deadline))
        return false;
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    // Bytes are recorded as soon as they are received, so Received() includes bytes still left
    // unread in pending_.
    record_(bytes);
    pending_.append(bytes);
    return true;
}

// Bytes already in pending_ are searched before any wait. For pending "A\r\nB" and marker "\r\n",
// it returns "A\r\n" and keeps "B" for the next read. On a timeout, close or stop, it hands back
// and empties all that is pending.
std::string PeerConnection::ReadUntil(std::string_view marker, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto at = pending_.find(marker); at != std::string::npos) {
            std::string head = pending_.substr(0, at + marker.size());
            pending_.erase(0, at + marker.size());
            return head;
        }
        if (!ReadSome(deadline))
            return std::exchange(pending_, {});
    }
}

// Stops reading once count bytes are buffered, and any extra bytes from the last receive stay in
// pending_.
std::string PeerConnection::ReadExactly(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (pending_.size() < count && ReadSome(deadline)) {
    }
    std::string head = pending_.substr(0, count);
    pending_.erase(0, head.size());
    return head;
}

// Ends only by close, timeout, stop or error, and returns everything buffered.
std::string PeerConnection::ReadToEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (ReadSome(deadline)) {
    }
    return std::exchange(pending_, {});
}

// Partial sends advance through the view. MSG_NOSIGNAL turns a write to a closed client into an
// error return instead of a SIGPIPE, so the result is false.
bool PeerConnection::Send(std::string_view bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Counts bytes the kernel accepted, not bytes the client read. It stops on stopping_, on the
// deadline, on a full buffer that stays full, or on an error.
std::uint64_t PeerConnection::SendForever(std::string_view block, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::uint64_t sent = 0;
    while (!stopping_ && Clock::now() < deadline) {
        const ssize_t n = ::send(fd_, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::uint64_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(POLLOUT, deadline))
                break;
        } else {
            break;
        }
    }
    return sent;
}

// SO_LINGER with a zero timeout makes close send a reset. Setting fd_ to -1 keeps the destructor
// from closing again and makes later waits return false.
void PeerConnection::Reset()
{
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
}

// The acceptor thread starts last, after port_ is set, because Port() must be valid as soon as the
// constructor returns.
LoopbackPeer::LoopbackPeer(Script script)
    : script_(std::move(script))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("socket failed");
    const sockaddr_in address = LoopbackAddress(0);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 512) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = BoundPort(listenFd_);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackPeer::~LoopbackPeer()
{
    Stop();
}

// The exchange turns a second call into a no-op, such as the destructor after an explicit Stop.
// The acceptor is joined before the listener is closed and before connections_ is walked, because
// only that thread adds to the vector.
void LoopbackPeer::Stop()
{
    if (stopping_.exchange(true))
        return;
    acceptor_.join();
    ::close(listenFd_);
    for (std::thread& connection : connections_)
        connection.join();
}

std::string LoopbackPeer::Received() const
{
    const std::lock_guard guard(lock_);
    return received_;
}

// Polling in 50 ms slices rather than blocking in accept lets a stop be seen within one slice.
// Failed polls and accepts are skipped.
void LoopbackPeer::AcceptLoop()
{
    while (!stopping_) {
        pollfd entry{listenFd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++accepted_;
        // The PeerConnection lives on this thread's stack, so its destructor closes the socket as
        // soon as the script returns.
        connections_.emplace_back([this, fd] {
            PeerConnection connection(fd, stopping_, [this](std::string_view bytes) {
                const std::lock_guard guard(lock_);
                received_.append(bytes);
            });
            script_(connection);
        });
    }
}

std::uint16_t RefusedLoopbackPort()
{
    // Bound but never listening: the port stays ours, so nothing else can take it while the
    // socket lives, and connects to it are refused. The socket is leaked on purpose for the
    // rest of the test process.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    return BoundPort(fd);
}

} // namespace tessival::test
