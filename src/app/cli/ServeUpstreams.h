#pragma once

// The upstreams of a serving session as the data folder knows them: entries another process
// found working join while it serves.

#include "core/ProxyServer.h"
#include "serve/ServableChanges.h"
#include "serve/UpstreamPool.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessival::cli {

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
    std::filesystem::file_time_type seen_{};
    serve::ServableChanges changes_;
};

} // namespace tessival::cli
