/*
 * Words the desktop-proxy commands for the status bar, menu items and status tips, and carries out
 * setting and removing the browser proxy through BrowserProxySettings. Each change either shows
 * its fixed error message or puts a status note saying what was set and where. The settings
 * pointer may be null; every function here checks it before use, and a change with no settings
 * shows the same error as a failed one.
 */
#include "ui/BrowserProxyCommands.h"

#include "core/ProxyServer.h"
#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"
#include "system/SystemMessages.h"
#include "system/TrayMenu.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <string_view>

namespace tessival::ui {

namespace {

// Only the GNOME and KDE settings kinds count as read by the desktop; any other kind gets the "no
// other program uses it" wording.
bool ReadByDesktop(const BrowserProxySettings& settings)
{
    return settings.Kind() == ProxySettingsKind::Gnome || settings.Kind() == ProxySettingsKind::Kde;
}

void ShowError(QWidget* parent, std::string_view message)
{
    // The explicit length is passed because a string_view need not end in a null character.
    ShowMessage(parent, QString::fromLatin1(message.data(), static_cast<int>(message.size())));
}

} // namespace

QString DesktopProxySetText(const std::string& proxy, const BrowserProxySettings& settings)
{
    // The result reads like "Desktop proxy set to a.b.c.d:port for HTTP, HTTPS and FTP in <where>;
    // programs that follow…". The " in …" part is left out when Describe returns nothing.
    QString text = QStringLiteral("Desktop proxy set to %1 for HTTP, HTTPS and FTP")
                       .arg(QString::fromStdString(proxy));
    const std::string where = settings.Describe();
    if (!where.empty())
        text += QStringLiteral(" in %1").arg(QString::fromStdString(where));
    if (!ReadByDesktop(settings))
        return text + QStringLiteral("; no desktop settings found, so no other program uses it");
    return text + QStringLiteral("; programs that follow the desktop's proxy setting use it");
}

QString DesktopProxyItemText(const QString& text, const BrowserProxySettings* settings)
{
    // With no settings object there is nothing to say about where the setting applies, so the text
    // stays unchanged.
    if (settings == nullptr)
        return text;
    return QStringLiteral("%1 (%2)").arg(
        text, QString::fromStdString(WhereProxySettingApplies(*settings)));
}

void TellWhereDesktopProxyApplies(QAction* setProxy, QAction* useServed,
                                  const BrowserProxySettings* settings)
{
    // A null settings pointer gives an empty place, so both tips end without an " in …" suffix.
    const std::string where = settings ? settings->Describe() : std::string();
    const QString in =
        where.empty() ? QString() : QStringLiteral(" in %1").arg(QString::fromStdString(where));
    // The current action text is the base, and the place is added to it in parentheses.
    setProxy->setText(DesktopProxyItemText(setProxy->text(), settings));
    setProxy->setStatusTip(
        QStringLiteral("Make the selected proxy server the proxy of HTTP, HTTPS and FTP%1")
            .arg(in));
    useServed->setText(DesktopProxyItemText(useServed->text(), settings));
    useServed->setStatusTip(
        QStringLiteral("Make the served address the proxy of HTTP, HTTPS and FTP%1 while serving")
            .arg(in));
}

void SetBrowserProxy(QWidget* parent, BrowserProxySettings* settings, const ProxyServer& entry)
{
    const std::string proxy = AddressPortText(entry);
    // A missing settings object and a refused change both end in the same error message; nothing
    // is written to the status bar then.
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
    // The proxy text is read back from the settings, because ApplyTrayProxyItem chose the entry
    // itself. If the query returns nothing, the note names an empty proxy.
    ShowStatusNote(parent, DesktopProxySetText(
                               settings->QueryBrowserProxy().value_or(std::string()), *settings));
}

void RemoveBrowserProxy(QWidget* parent, BrowserProxySettings* settings)
{
    if (settings == nullptr || !settings->RemoveBrowserProxy()) {
        ShowError(parent, kRemoveBrowserProxyError);
        return;
    }
    // The place is asked for after the removal succeeds; with no place the note is just "Desktop
    // proxy removed".
    const std::string where = settings->Describe();
    ShowStatusNote(
        parent,
        where.empty()
            ? QStringLiteral("Desktop proxy removed")
            : QStringLiteral("Desktop proxy removed in %1").arg(QString::fromStdString(where)));
}

} // namespace tessival::ui
