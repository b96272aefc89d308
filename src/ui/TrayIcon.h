#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tessival {
class BrowserProxySettings;
class CTessivalDoc;
struct TrayMenuItem;
} // namespace tessival

namespace tessival::ui {

// The program's icon in the desktop's tray: a left click shows the main window, a right click
// the menu of ticked proxies, rebuilt each time it opens. Its items run `runCommand` with the
// tray's command identifiers.
class TrayIcon final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    // `window` is raised when the menu opens; `browserProxy` may be null.
    TrayIcon(QWidget* window, const CTessivalDoc& doc, BrowserProxySettings* browserProxy,
             std::function<void(int id)> runCommand, std::function<void()> showWindow);

    QMenu* Menu() const { return menu_; }
    void Hide();
    // The text shown when the pointer rests on the icon; empty restores the program's name.
    void SetToolTip(const QString& text);
    // A desktop notification from the tray icon.
    void Notify(const QString& title, const QString& text);

    // The tray's items as actions of `menu`, each with a mnemonic: the first ten proxies are
    // numbered 1 to 0 as recent-file lists are, the other items take a letter of their text.
    static void AddItems(QMenu& menu, const std::vector<TrayMenuItem>& items,
                         const std::function<void(int id)>& run);

private:
    void RebuildMenu();

    QWidget* window_;
    const CTessivalDoc& doc_;
    BrowserProxySettings* browserProxy_;
    std::function<void(int id)> runCommand_;
    std::function<void()> showWindow_;
    QSystemTrayIcon* icon_;
    QMenu* menu_;
};

} // namespace tessival::ui
