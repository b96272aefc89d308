#include "ui/BrowserProxyCommands.h"

#include "core/ProxyServer.h"
#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"
#include "system/SystemMessages.h"
#include "system/TrayMenu.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <string_view>

namespace tessival::ui {

namespace {

void ShowError(QWidget* parent, std::string_view message)
{
    ShowMessage(parent, QString::fromLatin1(message.data(), static_cast<int>(message.size())));
}

} // namespace

QString DesktopProxySetText(const std::string& proxy, const BrowserProxySettings& settings)
{
    QString text = QStringLiteral("Desktop proxy set to %1 for HTTP, HTTPS and FTP")
                       .arg(QString::fromStdString(proxy));
    const std::string where = settings.Describe();
    if (!where.empty())
        text += QStringLiteral(" in %1").arg(QString::fromStdString(where));
    return text + QStringLiteral("; programs that follow the desktop's proxy setting use it");
}

void SetBrowserProxy(QWidget* parent, BrowserProxySettings* settings, const ProxyServer& entry)
{
    const std::string proxy = AddressPortText(entry);
    if (settings == nullptr || !settings->SetBrowserProxy(proxy)) {
        ShowError(parent, kSetBrowserProxyError);
        return;
    }
    ShowStatusNote(parent, DesktopProxySetText(proxy, *settings));
}

void SetBrowserProxyFromTray(QWidget* parent, BrowserProxySettings* settings,
                             const CTessivalDoc& doc, int id)
{
    if (settings == nullptr || !ApplyTrayProxyItem(id, doc, *settings)) {
        ShowError(parent, kSetBrowserProxyError);
        return;
    }
    ShowStatusNote(parent, DesktopProxySetText(
                               settings->QueryBrowserProxy().value_or(std::string()), *settings));
}

void RemoveBrowserProxy(QWidget* parent, BrowserProxySettings* settings)
{
    if (settings == nullptr || !settings->RemoveBrowserProxy()) {
        ShowError(parent, kRemoveBrowserProxyError);
        return;
    }
    const std::string where = settings->Describe();
    ShowStatusNote(
        parent,
        where.empty()
            ? QStringLiteral("Desktop proxy removed")
            : QStringLiteral("Desktop proxy removed in %1").arg(QString::fromStdString(where)));
}

} // namespace tessival::ui
