/*
 * Shows the tray icon and maps tray events to the program. A left press goes through
 * `ReactToTrayClick` and may show the main window. The context menu is cleared and rebuilt from
 * the document and the current browser proxy each time it is about to open. Every item then runs
 * `runCommand` with its identifier.
 */
#include "ui/TrayIcon.h"

#include "system/BrowserProxySettings.h"
#include "system/TrayMenu.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Mnemonics.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <optional>

namespace tessival::ui {

namespace {

IconId IconOf(TrayMenuIcon icon)
{
    switch (icon) {
    case TrayMenuIcon::Help:
        return IconId::Help;
    case TrayMenuIcon::SetBrowserProxy:
        return IconId::SetBrowserProxy;
    case TrayMenuIcon::RemoveBrowserProxy:
        return IconId::RemoveBrowserProxy;
    case TrayMenuIcon::Open:
        return IconId::OpenWindow;
    case TrayMenuIcon::None:
        break;
    }
    // `TrayMenuIcon::None` falls through to the application icon, though `AddItems` never asks for
    // it.
    return IconId::Application;
}

TrayClick ClickOf(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayClick::LeftPress;
    case QSystemTrayIcon::Context:
        return TrayClick::RightPress;
    // Double clicks, middle clicks and unknown reasons all become `Other`.
    default:
        return TrayClick::Other;
    }
}

} // namespace

TrayIcon::TrayIcon(QWidget* window, const CTessivalDoc& doc, BrowserProxySettings* browserProxy,
                   std::function<void(int id)> runCommand, std::function<void()> showWindow)
    : QObject(window)
    , window_(window)
    , doc_(doc)
    , browserProxy_(browserProxy)
    , runCommand_(std::move(runCommand))
    , showWindow_(std::move(showWindow))
    , icon_(new QSystemTrayIcon(Icon(IconId::Application), this))
    , menu_(new QMenu(QStringLiteral("Tray Menu"), window))
{
    icon_->setToolTip(QStringLiteral("Tessival"));
    connect(menu_, &QMenu::aboutToShow, this, &TrayIcon::RebuildMenu);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (ReactToTrayClick(ClickOf(reason)) == TrayReaction::ShowMainWindow)
                    showWindow_();
            });
    icon_->show();
}

void TrayIcon::Hide()
{
    icon_->hide();
}

void TrayIcon::SetToolTip(const QString& text)
{
    // An empty text shows only the program's name; otherwise the name is followed by the text on a
    // second line.
    icon_->setToolTip(text.isEmpty() ? QStringLiteral("Tessival")
                                     : QStringLiteral("Tessival\n") + text);
}

void TrayIcon::AddItems(QMenu& menu, const std::vector<TrayMenuItem>& items,
                        const std::function<void(int id)>& run)
{
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QString text = QString::fromStdString(item.text);
        // For example, proxy 0 gets "&1 ", proxy 8 "&9 " and proxy 9 "&0 ". Proxies from the
        // eleventh on get no number and are left to `AssignMnemonics`.
        const int proxy = item.id - kTrayFirstProxyId;
        if (IsTrayProxyId(item.id) && proxy < 10)
            text = QStringLiteral("&%1 ").arg((proxy + 1) % 10) + text;
        QAction* action = menu.addAction(text);
        if (item.icon != TrayMenuIcon::None)
            action->setIcon(Icon(IconOf(item.icon)));
        action->setData(item.id);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The menu is the connection's context, so the connection ends when the menu is destroyed;
        // the lambda holds its own copy of `run` and of the identifier.
        connect(action, &QAction::triggered, &menu, [run, id = item.id] { run(id); });
    }
    // Runs after every item is added, so it can see the numbered prefixes when choosing letters
    // for the rest.
    AssignMnemonics(menu);
}

void TrayIcon::RebuildMenu()
{
    menu_->clear();
    // Without a browser-proxy object the menu is built as if no browser proxy were set.
    const std::optional<std::string> current =
        browserProxy_ ? browserProxy_->QueryBrowserProxy() : std::nullopt;
    AddItems(*menu_, BuildTrayMenu(doc_, current), runCommand_);
    // Raising and activating the window while the menu opens brings the program to the front along
    // with its menu.
    window_->raise();
    window_->activateWindow();
}

void TrayIcon::Notify(const QString& title, const QString& text)
{
    icon_->showMessage(title, text, QSystemTrayIcon::Information);
}

} // namespace tessival::ui
