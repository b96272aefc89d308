#pragma once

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
};

} // namespace tessival
