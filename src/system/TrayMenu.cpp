/*
 * Builds the tray menu as a plain list of items, maps tray clicks to what the window should do,
 * and turns a chosen proxy item back into a browser-proxy change. A proxy item's id is
 * kTrayFirstProxyId plus the entry's position among the ticked entries. So ApplyTrayProxyItem
 * looks the entry up again by that position when the item is clicked, and uses whatever ticked
 * entry stands there at that moment.
 */
#include "system/TrayMenu.h"

#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"

#include <algorithm>
#include <mutex>

namespace tessival {

namespace {

TrayMenuItem Separator()
{
    TrayMenuItem item;
    item.separator = true;
    return item;
}

} // namespace

std::vector<TrayMenuItem> BuildTrayMenu(const CTessivalDoc& doc,
                                        const std::optional<std::string>& browserProxy)
{
    // An empty proxy string counts the same as no proxy, both for the info line and for the check
    // marks.
    const bool proxyOn = browserProxy && !browserProxy->empty();
    std::vector<TrayMenuItem> items;
    items.push_back({false, kTrayAboutId, "About Tessival", false, TrayMenuIcon::Help});
    items.push_back(Separator());
    items.push_back(
        {false, kTrayBrowserProxyInfoId,
         proxyOn ? "<Desktop proxy: " + *browserProxy + ">" : std::string("<Desktop proxy: none>"),
         false, TrayMenuIcon::SetBrowserProxy});
    // One read: the ticked entries as they stand together, whatever a run writes meanwhile.
    doc.Store().Read([&](const ProxyList& list) {
        // The item count is capped: with 70 ticked entries only the first 50 get items, with ids
        // 1124 to 1173.
        const std::size_t count = std::min(list.CountTicked(), kMaxTrayProxies);
        ProxyServer entry;
        // The loop also stops early if GetNthTicked fails, so the menu never holds an item without
        // an entry behind it.
        for (std::size_t i = 0; i < count && list.GetNthTicked(i, entry); ++i) {
            std::string text = AddressPortText(entry);
            // The check mark needs the "address:port" text to be exactly the same as the browser
            // proxy string; no other normalisation is done.
            const bool inForce = proxyOn && text == *browserProxy;
            items.push_back({false, kTrayFirstProxyId + static_cast<int>(i), std::move(text),
                             inForce, TrayMenuIcon::None});
        }
    });
    items.push_back({false, kTrayRemoveBrowserProxyId, "Remove Desktop Proxy", false,
                     TrayMenuIcon::RemoveBrowserProxy});
    items.push_back(Separator());
    items.push_back({false, kTrayOpenId, "Open Tessival", false, TrayMenuIcon::Open});
    items.push_back({false, kTrayExitId, "Exit", false, TrayMenuIcon::None});
    return items;
}

TrayReaction ReactToTrayClick(TrayClick click)
{
    switch (click) {
    case TrayClick::LeftPress:
        return TrayReaction::ShowMainWindow;
    case TrayClick::RightPress:
        return TrayReaction::ShowMenu;
    case TrayClick::Other:
        break;
    }
    return TrayReaction::None;
}

bool IsTrayProxyId(int id)
{
    return id >= kTrayFirstProxyId && id <= kTrayFirstProxyId + static_cast<int>(kMaxTrayProxies);
}

bool ApplyTrayProxyItem(int id, const CTessivalDoc& doc, BrowserProxySettings& settings)
{
    if (!IsTrayProxyId(id))
        return false;
    std::string text;
    // The position is recovered from the id. For example, id 1126 gives index 2, the third ticked
    // entry. It returns false when fewer entries are ticked now.
    if (!doc.GetTickedAddress(static_cast<std::size_t>(id - kTrayFirstProxyId), text))
        return false;
    return settings.SetBrowserProxy(text);
}

} // namespace tessival
