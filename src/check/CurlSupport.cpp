/*
 * Lets libcurl use a socket this code opens and connects itself, and builds a verify target's
 * login and URL. ConnectThroughOwnSocket installs OpenConnected, which returns a connected or
 * handed-over socket, and AlreadyConnected, which tells libcurl to skip its own connect.
 */
#include "check/CurlSupport.h"

#include "check/TcpSocket.h"

#include <cerrno>
#include <sys/socket.h>

namespace tessival {

namespace {

curl_socket_t OpenConnected(void* data, curlsocktype purpose, curl_sockaddr* address)
{
    // Only libcurl's TCP stream connection is served; any other socket request fails.
    if (purpose != CURLSOCKTYPE_IPCXN || address->socktype != SOCK_STREAM)
        return CURL_SOCKET_BAD;
    auto& connect = *static_cast<ProxyConnect*>(data);
    connect.attempted = true;
    // In hand-over mode nothing is connected: the socket is given out once and handOver becomes
    // -1, so any later request gets CURL_SOCKET_BAD.
    if (connect.handOverOnly) {
        const int fd = connect.handOver;
        connect.handOver = -1;
        return fd >= 0 ? fd : CURL_SOCKET_BAD;
    }
    TcpSocket socket(address->family);
    if (!socket.Valid()) {
        connect.error = errno;
        return CURL_SOCKET_BAD;
    }
    if (!socket.Connect(&address->addr, address->addrlen, connect.timeoutMs)) {
        // A failed connect that left errno at 0 is recorded as ECONNREFUSED, so error is nonzero
        // after every failure.
        connect.error = errno != 0 ? errno : ECONNREFUSED;
        return CURL_SOCKET_BAD;
    }
    connect.error = 0;
    return socket.Release();
}

int AlreadyConnected(void*, curl_socket_t, curlsocktype)
{
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

} // namespace

bool ConnectThroughOwnSocket(CURL* handle, ProxyConnect& connect)
{
    return curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenConnected) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &connect) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, AlreadyConnected) == CURLE_OK;
}

bool SetTargetCredentials(CURL* handle, const VerifyTarget& target)
{
    if (!target.user.empty() &&
        curl_easy_setopt(handle, CURLOPT_USERNAME, target.user.c_str()) != CURLE_OK)
        return false;
    return target.password.empty() ||
           curl_easy_setopt(handle, CURLOPT_PASSWORD, target.password.c_str()) == CURLE_OK;
}

std::string TargetUrl(std::string_view scheme, const VerifyTarget& target, bool withPath)
{
    std::string host = target.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string url = std::string(scheme) + "://" + host + ":" + std::to_string(target.port);
    url += withPath && !target.path.empty() ? target.path : "/";
    return url;
}

} // namespace tessival
