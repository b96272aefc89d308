/*
 * Starts apache2 as a forward proxy on a free loopback port, driven by a configuration file
 * generated into its own temporary folder. Access is limited to loopback client addresses, or,
 * when a login is given, to basic authentication against a password file. Each start attempt
 * rebuilds the configuration with a newly picked port and waits until that port accepts. At
 * destruction the logs are printed if a test failed, then the server is stopped.
 */
#include "support/net/ApacheProxyServer.h"

#include "support/net/StartWithRetry.h"
#include "support/net/TestPki.h"

namespace tessival::test::net {

namespace {

// Produces one LoadModule line per module from the fixed Debian module folder; for example,
// "proxy" gives "LoadModule proxy_module /usr/lib/apache2/modules/mod_proxy.so".
std::string LoadModules()
{
    std::string lines;
    for (const char* name : {"mpm_event", "authz_core", "authz_host", "authz_user", "authn_core",
                             "authn_file", "auth_basic", "proxy", "proxy_http", "proxy_connect"}) {
        lines += std::string("LoadModule ") + name + "_module /usr/lib/apache2/modules/mod_" +
                 name + ".so\n";
    }
    return lines;
}

} // namespace

ApacheProxyServer::ApacheProxyServer(ProxyLogin login)
{
    const std::string d = dir_.Path().string();
    OpenForServers(dir_.Path());
    std::string access = "  Require ip 127.0.0.0/8\n";
    // A non-empty user replaces the address rule with basic authentication; the password file
    // holds a single "user:hash" line.
    if (!login.user.empty()) {
        // glibc's crypt() takes the MD5-crypt form, which apache hands to it.
        const auto passwords =
            dir_.Write("passwords", login.user + ":" + CryptPassword(login.password) + "\n");
        OpenForServers(passwords);
        access = "  AuthType Basic\n  AuthName \"Tessival test proxy\"\n"
                 "  AuthUserFile " +
                 passwords.string() + "\n  Require valid-user\n";
    }
    StartWithRetry([&] {
        // Each attempt first drops the process from any earlier attempt and picks a new port, so a
        // repeated attempt starts over.
        process_.reset();
        port_ = PickFreePort();
        std::string config = "ServerRoot " + d + "\nDefaultRuntimeDir " + d + "\nPidFile " + d +
                             "/apache2.pid\nErrorLog " + d +
                             "/error.log\nLogLevel info\nServerName tessival-test\n" +
                             "Listen 127.0.0.1:" + std::to_string(port_) + "\n" + LoadModules() +
                             "StartServers 1\nServerLimit 1\nThreadsPerChild 32\n"
                             "MaxRequestWorkers 32\nMinSpareThreads 1\nMaxSpareThreads 32\n"
                             "ProxyRequests On\nAllowCONNECT 1-65535\n"
                             "<Proxy \"*\">\n" +
                             access + "</Proxy>\n";
        // When the tests run as root, the configuration names nobody and nogroup as the user and
        // group for apache.
        if (RunningAsRoot())
            config += "User nobody\nGroup nogroup\n";
        const auto file = dir_.Write("apache2.conf", config);
        OpenForServers(file);
        // -DFOREGROUND keeps apache2 attached, so this object holds the process it started.
        process_ = std::make_unique<ServerProcess>(
            "apache2",
            std::vector<std::string>{"/usr/sbin/apache2", "-f", file.string(), "-DFOREGROUND"},
            dir_ / "apache2.out");
        process_->AddLogFile(dir_ / "error.log");
        process_->SetStopGrace(std::chrono::milliseconds(0));
        process_->WaitForPort(port_);
    });
}

ApacheProxyServer::~ApacheProxyServer()
{
    // process_ is checked before use, since it may be empty.
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
