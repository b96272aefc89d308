#pragma once

#include "check/AnswerScanner.h"
#include "check/Probes.h"

#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <string>

namespace tessival {

// Which of the probes through the internet library a record takes.
enum class InternetProbeKind { Http, Https, Ftp };

// One probe through libcurl: the easy handle set up to ask the proxy under test for the verify
// page, the answer as it arrives, and the verdict. A run's loop drives the handle; the TCP
// connect to the proxy is made by our code, bounded by the connect timeout, and the rest by
// the check timeout counted from before that connect.
class InternetExchange final {
public:
    InternetExchange(const ProbeConfig& config, const ProxyServer& record, InternetProbeKind kind);
    ~InternetExchange();
    InternetExchange(const InternetExchange&) = delete;
    InternetExchange& operator=(const InternetExchange&) = delete;

    // False when libcurl could not be set up; the record is then left as it was.
    bool Ready() const { return ready_; }
    CURL* Handle() const { return handle_; }

    // libcurl takes over `fd`, already connected to the proxy, when it opens its connection
    // (and closes it); until then the descriptor stays ours. `remainingMs` bounds the rest.
    bool UseConnected(int fd, std::uint32_t remainingMs);
    // The descriptor handed to UseConnected that libcurl has not taken, or -1.
    int Untaken() const { return handedOver_ ? -1 : connectedFd_; }

    // The verdict on the finished transfer: writes status, and time on success, into `record`.
    bool Judge(CURLcode result, ProxyServer& record, std::uint32_t start, std::uint32_t end) const;

private:
    static int SocketState(void* self, curl_socket_t fd, curlsocktype purpose);
    static curl_socket_t HandOver(void* self, curlsocktype purpose, curl_sockaddr* address);
    bool SetTimeouts(std::uint32_t remainingMs);

    InternetProbeKind kind_;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string proxy_;
    std::string url_;
    std::unique_ptr<AnswerScanner> answer_;
    int connectedFd_ = -1;
    bool handedOver_ = false;
    bool lastOpenedConnected_ = true;
    bool ready_ = false;
};

} // namespace tessival
