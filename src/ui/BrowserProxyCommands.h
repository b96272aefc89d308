#pragma once

#include <string>

class QAction;
class QString;
class QWidget;

namespace tessival {
class BrowserProxySettings;
class CTessivalDoc;
struct ProxyServer;
} // namespace tessival

namespace tessival::ui {

// What the status bar says once `proxy` ("a.b.c.d:port") is the desktop's proxy: what was set
// and where it applies.
QString DesktopProxySetText(const std::string& proxy, const BrowserProxySettings& settings);
// A menu item's `text` with where the setting applies: "Set Desktop Proxy (GNOME)", "(KDE)" or
// "(no desktop settings found)"; `text` alone when `settings` is null.
QString DesktopProxyItemText(const QString& text, const BrowserProxySettings* settings);
// The main window's "Set Desktop Proxy" and "Use as the Desktop's Proxy": their texts say where
// the setting applies, their tips what they set and in which settings.
void TellWhereDesktopProxyApplies(QAction* setProxy, QAction* useServed,
                                  const BrowserProxySettings* settings);

// Changes to the desktop's browser proxy, asked for by the list view and the tray. `settings`
// may be null; a change that cannot be made shows its error message, one that is made says
// what it did in the status bar.
void SetBrowserProxy(QWidget* parent, BrowserProxySettings* settings, const ProxyServer& entry);
// The tray's proxy item `id`: the ticked entry behind it now.
void SetBrowserProxyFromTray(QWidget* parent, BrowserProxySettings* settings,
                             const CTessivalDoc& doc, int id);
void RemoveBrowserProxy(QWidget* parent, BrowserProxySettings* settings);

} // namespace tessival::ui
