#pragma once

#include "system/BrowserProxySettings.h"

#include <filesystem>

namespace tessival {

// Where the desktop has no GNOME proxy schema, the setting lives in a key file of its own:
//
//   [Proxy]
//   Mode=manual            (or none)
//   Host=127.0.0.1
//   Port=3128
//   IgnoreHosts=local;
//
// The three operations give the same results as on GNOME (remove keeps host and port), but no
// other program reads this file.
class FallbackProxySettings final : public BrowserProxySettings {
public:
    explicit FallbackProxySettings(std::filesystem::path file);

    // $XDG_CONFIG_HOME/tessival/browser-proxy.conf
    static std::filesystem::path DefaultFile();

    bool SetBrowserProxy(const std::string& proxy) override;
    bool RemoveBrowserProxy() override;
    std::optional<std::string> QueryBrowserProxy() override;
    std::string Describe() const override;
    ProxySettingsKind Kind() const override { return ProxySettingsKind::OwnStore; }
    // The [Proxy] group's keys as the file holds them.
    std::optional<ProxySettingSnapshot> Capture() override;
    bool Restore(const ProxySettingSnapshot& snapshot) override;

private:
    std::filesystem::path file_;
};

} // namespace tessival
