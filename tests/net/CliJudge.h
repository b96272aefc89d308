/*
 * Runs `tessival-cli judge` as a child process on a free loopback port, with its own home
 * directory and output file, and gives the URL of its /json endpoint. The constructor returns only
 * once WaitForPort has seen the port, so Url() can be used right away.
 */
#pragma once

#include "support/TempDir.h"
#include "support/net/LoopbackServers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessival::test::net {

// `tessival-cli judge` as a server of the test (the target defines TESSIVAL_CLI).
class CliJudge {
public:
    CliJudge()
    {
        port_ = PickFreePort();
        process_ = std::make_unique<ServerProcess>(
            "judge",
            std::vector<std::string>{TESSIVAL_CLI, "--home", dir_.Path().string(), "judge",
                                     "--listen", "127.0.0.1:" + std::to_string(port_)},
            dir_ / "judge.out");
        process_->WaitForPort(port_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/json"; }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    // Declared after dir_, so it is destroyed before dir_ and the process ends before its home and
    // judge.out are removed.
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
