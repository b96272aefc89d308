#include "system/BrowserProxySettings.h"

#include "system/FallbackProxySettings.h"
#include "system/GnomeProxySettings.h"
#include "system/KdeProxySettings.h"

namespace tessival {

ConnectionChoice ChooseConnection()
{
    return ConnectionChoice{};
}

std::unique_ptr<BrowserProxySettings> OpenDesktopProxySettings()
{
    if (SessionIsKde())
        return std::make_unique<KdeProxySettings>(KdeProxySettings::DefaultFile());
    if (auto gnome = GnomeProxySettings::Open())
        return gnome;
    return std::make_unique<FallbackProxySettings>(FallbackProxySettings::DefaultFile());
}

} // namespace tessival
