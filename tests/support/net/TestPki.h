#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>

namespace tessival::test::net {

// A certificate authority made for one test run, and a server certificate it signed for the
// address 127.0.0.1 (subject alternative name IP:127.0.0.1). Clients trust it through
// CaFile(); nothing else trusts it.
class TestPki final {
public:
    TestPki();

    const std::filesystem::path& CaFile() const { return caFile_; }
    const std::filesystem::path& CertFile() const { return certFile_; }
    const std::filesystem::path& KeyFile() const { return keyFile_; }

private:
    TempDir dir_;
    std::filesystem::path caFile_;
    std::filesystem::path certFile_;
    std::filesystem::path keyFile_;
};

// The hash of `password` in the MD5-crypt form ("$1$salt$...") that both squid's basic_ncsa_auth
// and pam_pwdfile accept.
std::string CryptPassword(const std::string& password);

} // namespace tessival::test::net
