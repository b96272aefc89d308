#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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
    };

    explicit HttpPeer(Answer answer, std::string body = {});
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The request heads received so far, up to and including the empty line.
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Respond(int client);

    Answer answer_;
    std::string body_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> clients_;
    std::thread thread_;
};

} // namespace tessival::test
