#include "ui/BrowserProxyCommands.h"

#include "core/ProxyServer.h"
#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"
#include "system/SystemMessages.h"
#include "system/TrayMenu.h"
#include "ui/widgets/UiHooks.h"

#include <string_view>

namespace tessival::ui {

namespace {

void ShowError(QWidget* parent, std::string_view message)
{
    ShowMessage(parent, QString::fromLatin1(message.data(), static_cast<int>(message.size())));
}

} // namespace

void SetBrowserProxy(QWidget* parent, BrowserProxySettings* settings, const ProxyServer& entry)
{
    if (settings == nullptr || !settings->SetBrowserProxy(AddressPortText(entry)))
        ShowError(parent, kSetBrowserProxyError);
}

void SetBrowserProxyFromTray(QWidget* parent, BrowserProxySettings* settings,
                             const CTessivalDoc& doc, int id)
{
    if (settings == nullptr || !ApplyTrayProxyItem(id, doc, *settings))
        ShowError(parent, kSetBrowserProxyError);
}

void RemoveBrowserProxy(QWidget* parent, BrowserProxySettings* settings)
{
    if (settings == nullptr || !settings->RemoveBrowserProxy())
        ShowError(parent, kRemoveBrowserProxyError);
}

} // namespace tessival::ui
