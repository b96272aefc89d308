#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessival {

// Everything of a desktop's proxy setting that a set may change, as it stands: each key's stored
// text by the key's name. A key that holds no value of its own (its default) is left out, so
// giving the snapshot back resets it rather than writing the default in.
using ProxySettingSnapshot = std::map<std::string, std::string>;

// Where a proxy setting applies: the desktop that reads it, or none (Tessival's own store).
enum class ProxySettingsKind { Gnome, Kde, OwnStore, Other };

// The desktop's proxy setting: what the check run's automatic action, the list view's commands
// and the tray menu change.
class BrowserProxySettings {
public:
    virtual ~BrowserProxySettings() = default;

    // `proxy` is "a.b.c.d:port"; it becomes the proxy of http, https and ftp, "local" bypassed.
    virtual bool SetBrowserProxy(const std::string& proxy) = 0;
    // Turns the proxy off; the stored hosts stay.
    virtual bool RemoveBrowserProxy() = 0;
    // The proxy text while a proxy is on; nothing while it is off or unreadable.
    virtual std::optional<std::string> QueryBrowserProxy() = 0;
    // Which desktop's setting this is, and where it lives, for the user to read.
    virtual std::string Describe() const { return {}; }
    virtual ProxySettingsKind Kind() const { return ProxySettingsKind::Other; }

    // The whole setting, mode, automatic-configuration address, each scheme's host and port and
    // the hosts that bypass, so that Restore gives it back exactly; nothing when unreadable.
    // The defaults keep only what the three operations above can see and give back.
    virtual std::optional<ProxySettingSnapshot> Capture();
    // Writes what differs from `snapshot` and resets the keys it leaves out.
    virtual bool Restore(const ProxySettingSnapshot& snapshot);
};

// For the user: "GNOME", "KDE", or "no desktop settings found" where no desktop reads it.
std::string WhereProxySettingApplies(const BrowserProxySettings& settings);

// The name a lease records for `kind`, and the settings of that name in this session; an
// unknown name opens nothing.
std::string ProxySettingsKindName(ProxySettingsKind kind);
std::unique_ptr<BrowserProxySettings> OpenProxySettingsNamed(const std::string& name);

// Which connection's settings the three operations change. Linux desktops keep one proxy
// setting for every connection and there is no dial-up list to consult, so the choice is always
// the LAN settings (no name) and always succeeds.
struct ConnectionChoice {
    bool ok = true;
    std::optional<std::string> name; // a dial-up entry's name; none = the LAN settings
};
ConnectionChoice ChooseConnection();

// The settings this desktop uses: KDE Plasma's kioslaverc when the session runs Plasma; GNOME's
// org.gnome.system.proxy through GSettings when that schema is installed and GSettings keeps
// values beyond the process (for dconf: a session bus to reach it); otherwise the fallback
// store, a key file at $XDG_CONFIG_HOME/tessival/browser-proxy.conf (FallbackProxySettings.h)
// that gives the same three results but that no other program reads.
std::unique_ptr<BrowserProxySettings> OpenDesktopProxySettings();

} // namespace tessival
