/*
 * Bridges libcurl's multi interface to the EventLoop. libcurl's socket callback turns its poll
 * wishes into loop watches, and its timer callback turns timeouts into a Deadline. When the loop
 * reports readiness or the deadline fires, Act passes the descriptor, or the timeout marker, to
 * curl_multi_socket_action. DeliverDone then drains finished transfers. Each easy handle carries
 * its CurlTransfer owner in CURLOPT_PRIVATE; DeliverDone reads it back, removes the handle and
 * then calls OnTransferDone outside libcurl's callbacks.
 */
#include "engine/CurlMulti.h"

#include "engine/CurlGlobal.h"

#include <sys/epoll.h>

namespace tessival {

CurlMulti::CurlMulti(EventLoop& loop)
    : loop_(loop)
{
    // If global set-up or curl_multi_init fails, multi_ stays null, no callbacks are registered
    // and Valid() reports false.
    if (!StartCurlGlobal())
        return;
    multi_ = curl_multi_init();
    if (!multi_)
        return;
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, OnTimeout);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

CurlMulti::~CurlMulti()
{
    if (multi_)
        curl_multi_cleanup(multi_);
}

bool CurlMulti::Add(CURL* easy, CurlTransfer& owner)
{
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &owner);
    return curl_multi_add_handle(multi_, easy) == CURLM_OK;
}

void CurlMulti::Remove(CURL* easy)
{
    curl_multi_remove_handle(multi_, easy);
}

int CurlMulti::OnSocket(CURL*, curl_socket_t fd, int what, void* self, void*)
{
    auto& multi = *static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        multi.loop_.Unwatch(fd);
        return 0;
    }
    std::uint32_t events = 0;
    if (what & CURL_POLL_IN)
        events |= EPOLLIN;
    if (what & CURL_POLL_OUT)
        events |= EPOLLOUT;
    multi.loop_.Watch(fd, events, multi);
    return 0;
}

int CurlMulti::OnTimeout(CURLM*, long timeoutMs, void* self)
{
    auto& multi = *static_cast<CurlMulti*>(self);
    // A negative timeout means libcurl wants no timer. Zero sets a deadline that is already due,
    // and the loop's next FireDueDeadlines fires it.
    if (timeoutMs < 0)
        multi.timeout_.Cancel();
    else
        multi.timeout_.Set(multi.loop_,
                           Deadline::Clock::now() + std::chrono::milliseconds(timeoutMs));
    return 0;
}

void CurlMulti::OnEvents(int fd, std::uint32_t events)
{
    int mask = 0;
    // A hang-up is passed on as readable, so libcurl reads and sees the stream's end.
    if (events & (EPOLLIN | EPOLLHUP))
        mask |= CURL_CSELECT_IN;
    if (events & EPOLLOUT)
        mask |= CURL_CSELECT_OUT;
    if (events & EPOLLERR)
        mask |= CURL_CSELECT_ERR;
    Act(fd, mask);
}

void CurlMulti::OnTimer()
{
    Act(CURL_SOCKET_TIMEOUT, 0);
}

void CurlMulti::Act(curl_socket_t fd, int mask)
{
    int running = 0;
    curl_multi_socket_action(multi_, fd, mask, &running);
    DeliverDone();
}

void CurlMulti::DeliverDone()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        void* owner = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
        // The handle is removed before the owner is told, so the owner may free the easy handle or
        // itself inside OnTransferDone.
        curl_multi_remove_handle(multi_, easy);
        static_cast<CurlTransfer*>(owner)->OnTransferDone(result);
    }
}

} // namespace tessival
