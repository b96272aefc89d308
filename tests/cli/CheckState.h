#pragma once

#include "check/ProbeFixture.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/LoopbackPeer.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tessival::test {

// Check resources whose verify pages are on loopback ports where nothing listens.
inline std::vector<CheckResource> UnreachableResources()
{
    return {{"http://127.0.0.1:1/check.html", kVerify, 1},
            {"https://127.0.0.1:1/check.html", kVerify, 1},
            {"ftp://127.0.0.1:1/", "", 1}};
}

// A proxy on loopback at `port`.
inline ProxyServer LoopbackProxy(const char* type, std::uint16_t port)
{
    ProxyServer proxy;
    proxy.type = type;
    proxy.address = LoopbackPeer::kAddress;
    proxy.port = port;
    return proxy;
}

// Writes a settings file with these resources and proxies and short check timeouts.
inline void SaveCheckState(const std::filesystem::path& folder,
                           std::vector<CheckResource> resources,
                           const std::vector<ProxyServer>& proxies = {})
{
    AppState state;
    state.checkResources = std::move(resources);
    CheckOptions options;
    options.connectTimeoutMs = 1000;
    options.checkTimeoutMs = 1500;
    state.doc.SetCheckOptions(options, DeriveActiveCheckSet(state.checkResources));
    for (const ProxyServer& proxy : proxies)
        state.doc.Store().AddLoaded(proxy);
    ASSERT_TRUE(SaveSettings(folder / kSettingsFileName, state));
}

} // namespace tessival::test
