#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessival::bench {

// One page server on 127.0.0.1 and an ephemeral port, a thread per connection, answering
// every request the same way.
class HostilePeer final {
public:
    enum class Kind {
        Page,    // 200 with `body`
        Endless, // distinct loopback "a.b.c.d:port" lines until the client goes away
        Gzip,    // `body` as it is, sent as gzip
    };

    HostilePeer(Kind kind, std::string body = {});
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    std::string Url() const;
    std::uint64_t Sent() const { return sent_; }

private:
    void Accept();
    void Answer(int client);
    bool SendAll(int client, const std::string& bytes);

    Kind kind_;
    std::string body_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::vector<std::thread> clients_;
    std::thread acceptor_;
};

// `line` repeated to `decodedBytes`, gzip-compressed.
std::string GzipRepeat(const std::string& line, std::uint64_t decodedBytes);

} // namespace tessival::bench
