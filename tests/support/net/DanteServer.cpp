/*
 * Starts danted as a SOCKS server on a free port, with configuration, pid and log files in its own
 * temporary folder. With a user, it writes a password file and a PAM service file in /etc/pam.d,
 * under a name unique to this process and instance, and points the SOCKS rule at it. The PAM file
 * is removed if startup throws and again in the destructor, and files left by dead test processes
 * are swept up first.
 */
#include "support/net/DanteServer.h"

#include "support/net/StartWithRetry.h"
#include "support/net/TestPki.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tessival::test::net {

namespace {

constexpr char kPamPrefix[] = "tessival-test-";

// A test process killed before its destructors ran leaves its service files behind.
void RemoveStalePamServices()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/etc/pam.d", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPamPrefix, 0) != 0)
            continue;
        // atoi stops at the '-' after the pid: "tessival-test-4321-2" gives 4321. A file is
        // removed only when kill(pid, 0) fails with ESRCH, meaning no such process exists.
        const pid_t owner = std::atoi(name.c_str() + sizeof kPamPrefix - 1);
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry.path(), error);
    }
}

std::string PamServiceName()
{
    // The atomic counter gives two servers in one process distinct names, even when they start on
    // different threads.
    static std::atomic<int> counter{0};
    return std::string(kPamPrefix) + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

} // namespace

DanteServer::DanteServer(Options options)
{
    const std::string d = dir_.Path().string();
    OpenForServers(dir_.Path());
    const bool withPassword = !options.user.empty();

    // The SOCKS rule allows only CONNECT, and only between loopback addresses.
    std::string rule = "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n";
    std::string method = "none";
    if (withPassword) {
        // This check comes before anything is written, so a refusal leaves no PAM file behind.
        if (!RunningAsRoot())
            throw std::runtime_error("dante with a password needs root (PAM service file)");
        const auto passwords =
            dir_.Write("passwords", options.user + ":" + CryptPassword(options.password) + "\n");
        OpenForServers(passwords);
        RemoveStalePamServices();
        const std::string service = PamServiceName();
        pamService_ = std::filesystem::path("/etc/pam.d") / service;
        std::ofstream(pamService_) << "auth required pam_pwdfile.so nodelay pwdfile "
                                   << passwords.string() << "\naccount required pam_permit.so\n";
        method = "pam.username";
        rule += "  socksmethod: pam.username\n  pam.servicename: " + service + "\n";
    }
    if (options.logConnects)
        rule += "  log: connect\n";
    rule += "}\n";

    // A constructor that throws does not run the destructor, so the PAM file has to be removed
    // here.
    try {
        Start(d, method, rule, options);
    } catch (...) {
        RemovePamService();
        throw;
    }
}

void DanteServer::Start(const std::string& d, const std::string& method, const std::string& rule,
                        const Options& options)
{
    StartWithRetry([&] {
        // Each attempt drops the earlier process and picks a new port before rewriting
        // danted.conf.
        process_.reset();
        port_ = PickFreePort();
        std::string config =
            "logoutput: " + d + "/danted.log\n" +
            "internal: " + std::string(options.listenOnAllAddresses ? "0.0.0.0" : "127.0.0.1") +
            " port = " + std::to_string(port_) + "\n" + "external: " + options.external + "\n" +
            "clientmethod: none\n"
            "socksmethod: " +
            method + "\n";
        if (RunningAsRoot())
            config += "user.privileged: root\nuser.unprivileged: nobody\n";
        // The client rule admits loopback clients to any destination; the SOCKS rule that follows
        // narrows what they may reach.
        config += "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n" + rule;
        const auto file = dir_.Write("danted.conf", config);
        process_ = std::make_unique<ServerProcess>(
            "danted",
            std::vector<std::string>{"/usr/sbin/danted", "-f", file.string(), "-p",
                                     d + "/danted.pid", "-N", "1"},
            dir_ / "danted.out");
        process_->AddLogFile(dir_ / "danted.log");
        process_->WaitForPort(port_);
    });
}

DanteServer::~DanteServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
    RemovePamService();
}

void DanteServer::RemovePamService()
{
    // pamService_ stays empty without a user, so nothing is removed then.
    if (!pamService_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(pamService_, ignored);
    }
}

} // namespace tessival::test::net
