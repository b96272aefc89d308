/*
 * Writes a squid configuration that limits clients and destinations to loopback, optionally with
 * basic authentication through a password file, and runs squid in the foreground under a unique
 * service name. The access rules and log files are prepared once. Each StartWithRetry attempt only
 * picks a port, rewrites squid.conf and starts a new process. AccessLog reads the access log that
 * squid writes into the temporary folder.
 */
#include "support/net/SquidServer.h"

#include "support/net/StartWithRetry.h"
#include "support/net/TestPki.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace tessival::test::net {

namespace {

// Service names keep the instances of one machine apart.
std::string ServiceName()
{
    // The process id plus an atomic counter gives every instance of a run its own name: with pid
    // 1234, the first is tessival1234x1 and the next tessival1234x2.
    static std::atomic<int> counter{0};
    return "tessival" + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

void GiveToProxyUser(const std::filesystem::path& file)
{
    // This happens only as root and only when a proxy user exists; otherwise the files stay owned
    // by the test user.
    if (const passwd* user = getpwnam("proxy"); user && RunningAsRoot()) {
        if (chown(file.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot chown " + file.string());
    }
}

} // namespace

SquidServer::SquidServer(Options options)
{
    const std::string d = dir_.Path().string();
    OpenForServers(dir_.Path());
    // The logs are created beforehand so that a squid running as proxy can write them.
    for (const char* name : {"cache.log", "access.log"}) {
        dir_.Write(name, "");
        GiveToProxyUser(dir_ / name);
    }

    std::string access = "acl loopback_src src 127.0.0.0/8\n"
                         "acl loopback_dst dst 127.0.0.0/8\n"
                         "http_access deny !loopback_dst\n";
    if (options.user.empty()) {
        access += "http_access allow loopback_src\n";
    } else {
        const auto passwords =
            dir_.Write("passwords", options.user + ":" + CryptPassword(options.password) + "\n");
        OpenForServers(passwords);
        // The auth lines go before the acl and http_access lines built above. The allow rule then
        // needs both a loopback client and a valid login, so a request without credentials is
        // asked to authenticate.
        access = "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + passwords.string() +
                 "\nauth_param basic children 2 startup=1\n"
                 "auth_param basic realm Tessival test proxy\n" +
                 access +
                 "acl authenticated proxy_auth REQUIRED\n"
                 "http_access allow loopback_src authenticated\n";
    }
    // Last rule: everything not allowed above is denied.
    access += "http_access deny all\n";

    StartWithRetry([&] {
        process_.reset();
        // A fixed port is reused on every attempt; 0 picks a new free port each time.
        port_ = options.port != 0 ? options.port : PickFreePort();
        // An empty address before the port makes squid listen on all addresses.
        const std::string address = options.listenOnAllAddresses ? "" : "127.0.0.1:";
        std::string config = "http_port " + address + std::to_string(port_) + "\n";
        config += "pid_filename " + d + "/squid.pid\n";
        config += "cache_log " + d + "/cache.log\n";
        config += "access_log stdio:" + d + "/access.log\n";
        config += "coredump_dir " + d + "\n";
        // No cache, no resolver but a dead local one, nothing that talks to the outside.
        config += "cache_store_log none\ncache deny all\ncache_mem 8 MB\n"
                  "dns_nameservers 127.0.0.1\nnetdb_filename none\npinger_enable off\n"
                  "shutdown_lifetime 0 seconds\nftp_passive on\nvisible_hostname tessival-test\n";
        config += options.forwardClientAddress ? "forwarded_for on\n" : "forwarded_for delete\n";
        if (!options.via)
            config += "via off\n";
        if (!options.outgoingAddress.empty())
            config += "tcp_outgoing_address " + options.outgoingAddress + "\n";
        config += options.extraConfig;
        config += access;
        // Only as root can squid switch to the proxy user, which is why the folder, the logs and
        // the config were opened to others.
        if (RunningAsRoot())
            config += "cache_effective_user proxy\n";
        const auto file = dir_.Write("squid.conf", config);
        OpenForServers(file);
        // -N keeps squid in the foreground as the spawned process itself; -n gives the instance
        // its own service name.
        process_ = std::make_unique<ServerProcess>("squid",
                                                   std::vector<std::string>{"/usr/sbin/squid", "-N",
                                                                            "-f", file.string(),
                                                                            "-n", ServiceName()},
                                                   dir_ / "squid.out");
        process_->AddLogFile(dir_ / "cache.log");
        process_->AddLogFile(dir_ / "access.log");
        // Nothing of a test squid is worth a clean shutdown, which takes it two seconds.
        process_->SetStopGrace(std::chrono::milliseconds(0));
        process_->WaitForPort(port_);
    });
}

std::string SquidServer::AccessLog() const
{
    // Read fresh on every call; a missing file gives an empty string.
    std::ifstream in(dir_ / "access.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SquidServer::~SquidServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
