#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessival {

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
};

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
