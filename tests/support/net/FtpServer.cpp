/*
 * Starts vsftpd for anonymous, read-only, passive FTP on a free loopback port. Before any start
 * attempt it builds the served root holding readme.txt and the empty secure_chroot_dir. Each
 * attempt writes vsftpd.conf with a newly picked port and waits until the port accepts. The
 * destructor prints the logs if a test failed and stops the server.
 */
#include "support/net/FtpServer.h"

#include "support/net/StartWithRetry.h"

#include <stdexcept>

namespace tessival::test::net {

FtpServer::FtpServer()
    : root_(dir_ / "root")
{
    // The check runs before any folder is created, so a non-root run fails at once.
    if (!RunningAsRoot())
        throw std::runtime_error("vsftpd needs root (it switches to its unprivileged users)");
    const std::string d = dir_.Path().string();
    // The empty folder becomes secure_chroot_dir in the configuration.
    const auto emptyFolder = dir_ / "empty";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(emptyFolder);
    dir_.Write("root/readme.txt", "Tessival test FTP server\n");
    // vsftpd refuses an anonymous root that its user could write to: root-owned, 0755.
    for (const auto& path : {dir_.Path(), root_, emptyFolder, root_ / "readme.txt"})
        OpenForServers(path);

    StartWithRetry([&] {
        process_.reset();
        port_ = PickFreePort();
        // background=NO keeps vsftpd in the foreground. With local_enable=NO and write_enable=NO,
        // only anonymous reading of anon_root remains.
        const auto file = dir_.Write(
            "vsftpd.conf",
            "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                std::to_string(port_) +
                "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\n"
                "write_enable=NO\nanon_root=" +
                root_.string() + "\nsecure_chroot_dir=" + emptyFolder.string() +
                "\npasv_enable=YES\nconnect_from_port_20=NO\n"
                // The sandbox and the network namespace of its own fail inside containers.
                "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                "vsftpd_log_file=" +
                d +
                "/vsftpd.log\nxferlog_enable=YES\ndual_log_enable=YES\n"
                "log_ftp_protocol=YES\n");
        process_ = std::make_unique<ServerProcess>(
            "vsftpd", std::vector<std::string>{"/usr/sbin/vsftpd", file.string()},
            dir_ / "vsftpd.out");
        process_->AddLogFile(dir_ / "vsftpd.log");
        process_->WaitForPort(port_);
    });
}

// process_ may be empty, so the destructor checks it before printing logs or stopping.
FtpServer::~FtpServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
