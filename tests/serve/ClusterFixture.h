#pragma once

// Several `tessival-cli serve` instances over one list, as a deployment behind a balancer runs
// them, and what the tests read of them: admin pages and metrics series.

#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tessival::test::net {

inline void SaveListIn(const std::filesystem::path& home, const std::vector<ProxyServer>& entries)
{
    AppState state;
    for (const ProxyServer& entry : entries)
        ASSERT_TRUE(state.doc.Store().AddLoaded(entry));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
}

struct AdminAnswer {
    std::string body;
    std::string status;
};

inline AdminAnswer Admin(std::uint16_t port, const std::string& path)
{
    const ProgramResult run = RunProgram({"curl", "-sS", "--max-time", "10", "-w", "\n%{http_code}",
                                          "http://127.0.0.1:" + std::to_string(port) + path});
    const std::size_t cut = run.out.rfind('\n');
    if (cut == std::string::npos)
        return {};
    return {run.out.substr(0, cut), run.out.substr(cut + 1)};
}

// The value of one series in a metrics text; 0 when it is missing.
inline double SeriesOr0(const std::string& metrics, const std::string& series)
{
    const std::size_t at = metrics.find("\n" + series + " ");
    return at == std::string::npos ? 0 : std::stod(metrics.substr(at + series.size() + 2));
}

// One `tessival-cli serve` with a home of its own holding `list`, its front and admin
// listener on free ports, started with `words` added.
class ServeInstance final {
public:
    ServeInstance(const std::string& name, const std::vector<ProxyServer>& list,
                  const std::vector<std::string>& words = {})
        : front_(PickFreePort())
        , admin_(PickFreePort())
    {
        SaveListIn(home_.Path(), list);
        std::vector<std::string> argv = {TESSIVAL_CLI,
                                         "--home",
                                         home_.Path().string(),
                                         "serve",
                                         "--listen",
                                         "127.0.0.1:" + std::to_string(front_),
                                         "--admin-listen",
                                         "127.0.0.1:" + std::to_string(admin_)};
        argv.insert(argv.end(), words.begin(), words.end());
        process_ = std::make_unique<ServerProcess>(name, argv, home_ / "serve.out");
        process_->WaitForPort(front_);
        process_->WaitForPort(admin_);
    }
    ~ServeInstance()
    {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }

    std::uint16_t Front() const { return front_; }
    std::string Metrics() const { return Admin(admin_, "/metrics").body; }
    AdminAnswer Health() const { return Admin(admin_, "/health"); }
    std::string Log() const { return process_->Log(); }
    const TempDir& Home() const { return home_; }

private:
    TempDir home_;
    std::uint16_t front_;
    std::uint16_t admin_;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
