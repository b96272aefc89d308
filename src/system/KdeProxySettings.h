#pragma once

#include "system/BrowserProxySettings.h"

#include <filesystem>

namespace tessival {

// KDE Plasma's proxy setting: the [Proxy Settings] group of $XDG_CONFIG_HOME/kioslaverc, with
// the keys Plasma's own settings module writes:
//
//   [Proxy Settings]
//   ProxyType=1                      (1 manual, 0 none)
//   httpProxy=http://127.0.0.1 3128  (also httpsProxy, ftpProxy)
//   NoProxyFor=local
//
// Every other line of the file stays as it was. After a write, running KDE programs are told to
// read their settings again (a signal on the session bus, when there is one).
class KdeProxySettings final : public BrowserProxySettings {
public:
    explicit KdeProxySettings(std::filesystem::path file);

    // $XDG_CONFIG_HOME/kioslaverc
    static std::filesystem::path DefaultFile();

    bool SetBrowserProxy(const std::string& proxy) override;
    // ProxyType 0; the hosts stay.
    bool RemoveBrowserProxy() override;
    // The http proxy while ProxyType is 1, as "host:port".
    std::optional<std::string> QueryBrowserProxy() override;
    std::string Describe() const override;
    ProxySettingsKind Kind() const override { return ProxySettingsKind::Kde; }
    // The group's proxy keys as the file holds them, "Proxy Config Script" and socksProxy
    // included; a restore takes out the keys the snapshot has not.
    std::optional<ProxySettingSnapshot> Capture() override;
    bool Restore(const ProxySettingSnapshot& snapshot) override;

private:
    std::filesystem::path file_;
};

// Whether the session runs KDE Plasma, by XDG_CURRENT_DESKTOP.
bool SessionIsKde();

} // namespace tessival
