#pragma once

// The upstreams of a serving session as the data folder knows them, and how they change while
// it serves: entries another process found working join, set-aside ones that pass again return.

#include "core/ProxyServer.h"
#include "serve/UpstreamPool.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessival {
class CTessivalDoc;
}

namespace tessival::cli {

// Each entry's facts and history from the database beside the settings file of `home`.
std::vector<serve::UpstreamFacts> ReadUpstreamFacts(const std::filesystem::path& home,
                                                    const std::vector<ProxyServer>& entries);

// Watches the settings file for entries that became servable since the last look.
class ServeFolderWatch final {
public:
    // `selected`: what serving started from; `types` as serve's --type.
    ServeFolderWatch(std::filesystem::path home, std::vector<std::string> types,
                     const std::vector<ProxyServer>& selected);

    // The working servable entries that are new or changed since the last look (nothing when
    // the file did not change), with their facts.
    bool Changed(std::vector<ProxyServer>& entries, std::vector<serve::UpstreamFacts>& facts);

private:
    std::filesystem::path home_;
    std::vector<std::string> types_;
    std::filesystem::file_time_type seen_{};
    std::unordered_map<std::string, std::string> known_; // entry key -> its last state
};

} // namespace tessival::cli
