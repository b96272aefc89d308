#pragma once

#include "support/net/DanteServer.h"
#include "support/net/FtpServer.h"
#include "support/net/NginxServer.h"
#include "support/net/SquidServer.h"
#include "support/net/TestPki.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tessival::test::net {

// One server of every kind: nginx serving `pages` over http and https (pki's CA signs it),
// vsftpd, squid without and with basic auth (alice / s3cret), dante without and with user name
// and password (bob / pa55). Throws std::runtime_error when one cannot start.
struct ServerSet {
    explicit ServerSet(std::vector<WebPage> pages);

    TestPki pki;
    NginxServer web;
    FtpServer ftp;
    SquidServer squid;
    SquidServer guarded;
    DanteServer socks;
    DanteServer socksAuth;
};

// A suite whose tests share one ServerSet: StartServers in SetUpTestSuite; a test fails at once
// when the servers could not start.
class ServerSetTest : public ::testing::Test {
protected:
    static void StartServers(std::vector<WebPage> pages)
    {
        try {
            servers = std::make_unique<ServerSet>(std::move(pages));
        } catch (const std::exception& error) {
            startError = error.what();
        }
    }
    static void TearDownTestSuite() { servers.reset(); }
    void SetUp() override { ASSERT_EQ(startError, ""); }

    static inline std::string startError;
    static inline std::unique_ptr<ServerSet> servers;
};

} // namespace tessival::test::net
