#pragma once

#include "system/BrowserProxySettings.h"

#include <array>
#include <memory>
#include <string_view>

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

private:
    bool ModeIs(std::string_view mode) const;
    GnomeProxySettings(GSettings* proxy, std::array<GSettings*, 3> schemes);

    GSettings* proxy_;
    std::array<GSettings*, 3> schemes_; // http, https, ftp
};

} // namespace tessival
