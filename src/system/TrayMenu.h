#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessival {

class BrowserProxySettings;
class CTessivalDoc;

// Command identifiers of the tray menu; the window handles them like its own commands.
inline constexpr int kTrayAboutId = 32815;
inline constexpr int kTrayBrowserProxyInfoId = 32824;
inline constexpr int kTrayRemoveBrowserProxyId = 32828;
inline constexpr int kTrayOpenId = 32813;
inline constexpr int kTrayExitId = 32771;
inline constexpr int kTrayFirstProxyId = 1124;
inline constexpr std::size_t kMaxTrayProxies = 50;

enum class TrayMenuIcon { None, Help, SetBrowserProxy, RemoveBrowserProxy, Open };

struct TrayMenuItem {
    bool separator = false;
    int id = 0; // 0 for a separator
    std::string text;
    bool checked = false;
    TrayMenuIcon icon = TrayMenuIcon::None;

    bool operator==(const TrayMenuItem&) const = default;
};

// The menu a right click opens, top to bottom: About, separator, "<Desktop proxy: ...>" (the
// browser proxy in force, or "<Desktop proxy: none>"), the first 50 ticked proxies as
// "a.b.c.d:port" in list order (the one equal to the browser proxy text checked), Remove Desktop
// Proxy, separator, Open, Exit. Reads the ticked entries in one read of the store, since a run may
// be changing the list.
std::vector<TrayMenuItem> BuildTrayMenu(const CTessivalDoc& doc,
                                        const std::optional<std::string>& browserProxy);

enum class TrayClick { LeftPress, RightPress, Other };
enum class TrayReaction { None, ShowMainWindow, ShowMenu };

// Left press: show the main window and bring it to the front. Right press: the menu.
TrayReaction ReactToTrayClick(TrayClick click);

// Whether `id` is one of the proxy items (1124 to 1174).
bool IsTrayProxyId(int id);

// A proxy item chosen: the ticked entry behind it at this moment becomes the browser proxy.
// False when no such entry exists any more or the setting fails (kSetBrowserProxyError).
bool ApplyTrayProxyItem(int id, const CTessivalDoc& doc, BrowserProxySettings& settings);

} // namespace tessival
