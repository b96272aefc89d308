#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessival::test::net {

class TestPki;

// One answer of the web server.
struct WebPage {
    std::string path; // "/list.html"; no quotes, backslashes, spaces or semicolons
    std::string body;
    int status = 200;      // 200, or an error status (400 and up) sent with `body`
    bool postOnly = false; // 200 with `body` to POST, 405 to every other method
    std::string contentType = "text/html";
};

// nginx on 127.0.0.1 over http and, when given a TestPki, over https with its server
// certificate. It answers the given pages; any other file written under Root() is served as a
// static file from then on, and every other path is a plain 404.
class NginxServer final {
public:
    explicit NginxServer(std::vector<WebPage> pages, const TestPki* pki = nullptr);
    ~NginxServer();

    std::uint16_t HttpPort() const { return httpPort_; }
    std::uint16_t HttpsPort() const { return httpsPort_; } // 0 without a TestPki
    std::string HttpUrl(const std::string& path) const;    // "http://127.0.0.1:port" + path
    std::string HttpsUrl(const std::string& path) const;   // "https://127.0.0.1:port" + path
    const std::filesystem::path& Root() const { return root_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::filesystem::path root_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t httpsPort_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
