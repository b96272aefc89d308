/*
 * Starts nginx serving a static root on a free loopback HTTP port, plus an HTTPS port when a PKI
 * is given. Each requested page becomes an exact-match location whose body is read from a numbered
 * file, answered with 200, as POST-only, or with a 4xx/5xx status. The pages and their files are
 * checked and written once, before any start attempt. Each attempt then rewrites nginx.conf with
 * newly picked ports and waits until every port accepts.
 */
#include "support/net/NginxServer.h"

#include "support/net/StartWithRetry.h"
#include "support/net/TestPki.h"

#include <stdexcept>

namespace tessival::test::net {

namespace {

// The path has to start with '/' and must not contain quotes, backslashes, spaces, ';', braces or
// line breaks, any of which would break the quoted location line it is placed into.
void CheckPath(const std::string& path)
{
    if (path.empty() || path[0] != '/' || path.find_first_of("\"\\ ;{}\t\r\n") != std::string::npos)
        throw std::invalid_argument("unusable page path: " + path);
}

} // namespace

NginxServer::NginxServer(std::vector<WebPage> pages, const TestPki* pki)
    : root_(dir_ / "www")
{
    const auto bodies = dir_ / "bodies";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(bodies);
    // The temp folder holds the *_temp_path folders set below.
    std::filesystem::create_directories(dir_ / "temp");
    for (const auto& folder : {dir_.Path(), root_, bodies})
        OpenForServers(folder);

    // Each page's body is a file under an internal location; error_page hands it out with the
    // page's status (its internal redirect turns a POST into a GET that the static module serves).
    std::string locations =
        "    location /_bodies/ { internal; alias " + bodies.string() + "/; }\n";
    // The page index names its body file: the third page's body is "bodies/2", reachable
    // internally as /_bodies/2.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const WebPage& page = pages[i];
        CheckPath(page.path);
        const std::string name = std::to_string(i);
        dir_.Write("bodies/" + name, page.body);
        OpenForServers(bodies / name);
        const std::string body = "/_bodies/" + name;
        locations += "    location = \"" + page.path + "\" {\n      default_type \"" +
                     page.contentType + "\";\n";
        // postOnly is checked first, so a page's status is ignored when it is set.
        if (page.postOnly) {
            // 418 only carries POST to the body: the 405 of other methods keeps its own page.
            locations += "      if ($request_method != POST) { return 405; }\n"
                         "      error_page 418 =200 " +
                         body + ";\n      return 418;\n";
        } else if (page.status == 200) {
            locations += "      alias " + (bodies / name).string() + ";\n";
        } else if (page.status >= 400 && page.status <= 599) {
            locations += "      error_page " + std::to_string(page.status) + " " + body +
                         ";\n      return " + std::to_string(page.status) + ";\n";
        } else {
            // Any status other than 200 or 400 to 599 throws before nginx is ever started.
            throw std::invalid_argument("unsupported page status " + std::to_string(page.status));
        }
        locations += "    }\n";
    }

    StartWithRetry([&] {
        process_.reset();
        httpPort_ = PickFreePort();
        // The HTTPS port stays 0 without a PKI.
        httpsPort_ = pki ? PickFreePort() : 0;
        const std::string d = dir_.Path().string();
        std::string listen = "    listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n";
        if (pki) {
            listen += "    listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl;\n" +
                      "    ssl_certificate " + pki->CertFile().string() + ";\n" +
                      "    ssl_certificate_key " + pki->KeyFile().string() + ";\n";
        }
        // "daemon off" keeps nginx in the foreground.
        std::string text = "daemon off;\nworker_processes 1;\n";
        text += "pid " + d + "/nginx.pid;\n";
        text += "error_log " + d + "/error.log info;\n";
        text += "events { worker_connections 512; }\n";
        text += "http {\n  default_type text/plain;\n";
        text += "  access_log " + d + "/access.log;\n";
        // Temporary files go under the test folder rather than nginx's default paths.
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            text += std::string("  ") + kind + "_temp_path " + d + "/temp/" + kind + ";\n";
        text += "  server {\n" + listen + "    root " + root_.string() + ";\n" + locations;
        text += "  }\n}\n";
        const auto config = dir_.Write("nginx.conf", text);
        process_ = std::make_unique<ServerProcess>(
            "nginx",
            std::vector<std::string>{"/usr/sbin/nginx", "-p", d, "-c", config.string(), "-e",
                                     d + "/error.log"},
            dir_ / "nginx.out");
        process_->AddLogFile(dir_ / "error.log");
        process_->WaitForPort(httpPort_);
        // Both ports must accept before the server counts as started.
        if (pki)
            process_->WaitForPort(httpsPort_);
    });
}

NginxServer::~NginxServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

std::string NginxServer::HttpUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string NginxServer::HttpsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

} // namespace tessival::test::net
