#pragma once

#include "engine/EventLoop.h"

#include <curl/curl.h>

namespace tessival {

// Told once when its transfer has ended, on the loop's thread, outside libcurl's callbacks (so
// it may remove its handle and destroy itself's state).
class CurlTransfer {
public:
    virtual void OnTransferDone(CURLcode result) = 0;

protected:
    ~CurlTransfer() = default;
};

// libcurl's multi interface driven by an EventLoop: the sockets libcurl asks about are watched
// by the loop, its timeout is a loop deadline, and every transfer runs on the loop's thread.
class CurlMulti final : private LoopWatcher, private LoopTimer {
public:
    explicit CurlMulti(EventLoop& loop);
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    bool Valid() const { return multi_ != nullptr; }

    // Starts a configured easy handle; `owner` hears of its end unless it is removed first.
    bool Add(CURL* easy, CurlTransfer& owner);
    // Ends a transfer early, without telling its owner.
    void Remove(CURL* easy);

private:
    static int OnSocket(CURL* easy, curl_socket_t fd, int what, void* self, void* socketData);
    static int OnTimeout(CURLM* multi, long timeoutMs, void* self);
    void OnEvents(int fd, std::uint32_t events) override;
    void OnTimer() override;
    void Act(curl_socket_t fd, int mask);
    void DeliverDone();

    EventLoop& loop_;
    CURLM* multi_ = nullptr;
    Deadline timeout_{*this};
};

} // namespace tessival
