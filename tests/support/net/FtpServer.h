#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// vsftpd on 127.0.0.1 for anonymous, read-only FTP (passive mode) over Root(), which holds
// "readme.txt". Needs root (vsftpd switches to its unprivileged users).
class FtpServer final {
public:
    FtpServer();
    ~FtpServer();

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path = "/") const
    {
        return "ftp://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::filesystem::path& Root() const { return root_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::filesystem::path root_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
