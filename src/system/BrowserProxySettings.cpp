/*
 * Supplies the base-class defaults for capturing and restoring a proxy setting, the user-facing
 * and recorded names of the settings kinds, and the factories that pick a settings object for this
 * session or for a recorded name. The default snapshot holds at most one key, "proxy", so the
 * default Restore can only switch that proxy back on or off.
 */
#include "system/BrowserProxySettings.h"

#include "system/FallbackProxySettings.h"
#include "system/GnomeProxySettings.h"
#include "system/KdeProxySettings.h"

namespace tessival {

namespace {

constexpr const char* kProxyKey = "proxy";

} // namespace

std::optional<ProxySettingSnapshot> BrowserProxySettings::Capture()
{
    ProxySettingSnapshot snapshot;
    // With the proxy off nothing is stored, and Restore then turns the proxy off.
    if (const auto proxy = QueryBrowserProxy())
        snapshot[kProxyKey] = *proxy;
    // The default never reports an unreadable setting: an off proxy and an unreadable one both
    // give an empty snapshot.
    return snapshot;
}

bool BrowserProxySettings::Restore(const ProxySettingSnapshot& snapshot)
{
    const auto proxy = snapshot.find(kProxyKey);
    if (proxy == snapshot.end())
        return RemoveBrowserProxy();
    return SetBrowserProxy(proxy->second);
}

std::string WhereProxySettingApplies(const BrowserProxySettings& settings)
{
    switch (settings.Kind()) {
    case ProxySettingsKind::Gnome:
        return "GNOME";
    case ProxySettingsKind::Kde:
        return "KDE";
    // Tessival's own store is read by no desktop, so it gets the same wording as an unknown kind.
    case ProxySettingsKind::OwnStore:
    case ProxySettingsKind::Other:
        break;
    }
    return "no desktop settings found";
}

// These are the names OpenProxySettingsNamed accepts; "other" matches none there and opens
// nothing.
std::string ProxySettingsKindName(ProxySettingsKind kind)
{
    switch (kind) {
    case ProxySettingsKind::Gnome:
        return "gnome";
    case ProxySettingsKind::Kde:
        return "kde";
    case ProxySettingsKind::OwnStore:
        return "own-store";
    case ProxySettingsKind::Other:
        break;
    }
    return "other";
}

std::unique_ptr<BrowserProxySettings> OpenProxySettingsNamed(const std::string& name)
{
    if (name == "kde")
        return std::make_unique<KdeProxySettings>(KdeProxySettings::DefaultFile());
    if (name == "gnome")
        return GnomeProxySettings::Open();
    if (name == "own-store")
        return std::make_unique<FallbackProxySettings>(FallbackProxySettings::DefaultFile());
    return nullptr;
}

ConnectionChoice ChooseConnection()
{
    return ConnectionChoice{};
}

std::unique_ptr<BrowserProxySettings> OpenDesktopProxySettings()
{
    // KDE is checked first, then GNOME when Open gives settings, and the fallback store is the
    // last choice.
    if (SessionIsKde())
        return std::make_unique<KdeProxySettings>(KdeProxySettings::DefaultFile());
    if (auto gnome = GnomeProxySettings::Open())
        return gnome;
    return std::make_unique<FallbackProxySettings>(FallbackProxySettings::DefaultFile());
}

} // namespace tessival
