#pragma once

#include "system/BrowserProxySettings.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

typedef struct _GSettings GSettings;

namespace tessival {

// GNOME's org.gnome.system.proxy and its http, https and ftp children, through GSettings.
// Every write ends with g_settings_sync, so a program started afterwards reads the new value.
class GnomeProxySettings final : public BrowserProxySettings {
public:
    // Nothing when a schema or a key of the expected type is missing (GSettings would abort
    // the process on it), or when GSettings would only keep values in memory.
    static std::unique_ptr<GnomeProxySettings> Open();
    ~GnomeProxySettings() override;
    GnomeProxySettings(const GnomeProxySettings&) = delete;
    GnomeProxySettings& operator=(const GnomeProxySettings&) = delete;

    // Sets the hosts and ports first and the mode last, so no reader sees "manual" together
    // with the previous proxy. Set and remove succeed only when the value reads back after the
    // sync.
    bool SetBrowserProxy(const std::string& proxy) override;
    bool RemoveBrowserProxy() override;
    // The http host and port while the mode is "manual".
    std::optional<std::string> QueryBrowserProxy() override;
    std::string Describe() const override;
    ProxySettingsKind Kind() const override { return ProxySettingsKind::Gnome; }

    // Every key of the proxy schema and of its http, https, ftp and socks children, as
    // GVariant text ("'auto'", "['localhost', '::1']", "3128"); keys at their default left out.
    std::optional<ProxySettingSnapshot> Capture() override;
    // The children first and the mode last, as a set; true when the snapshot reads back.
    bool Restore(const ProxySettingSnapshot& snapshot) override;

private:
    struct SnapshotKey {
        GSettings* settings;
        std::string key;
        std::string name; // in the snapshot: "mode", "https.host", ...
    };

    bool ModeIs(std::string_view mode) const;
    // In the order a restore writes them: the mode last.
    std::vector<SnapshotKey> SnapshotKeys() const;
    GnomeProxySettings(GSettings* proxy, std::array<GSettings*, 3> schemes, GSettings* socks);

    GSettings* proxy_;
    std::array<GSettings*, 3> schemes_; // http, https, ftp
    GSettings* socks_;                  // null when the schema lacks it
    static constexpr std::array<const char*, 3> kSchemeNames = {"http", "https", "ftp"};
};

} // namespace tessival
