/*
 * Builds one QAction per row of a static command table, parented to `owner`, and keeps a map from
 * command identifier to action for lookup. Each action carries its identifier as data, its
 * status-bar prompt, an optional tooltip and an optional icon. Triggering an action calls the
 * caller's `run` callback with that identifier. Once every row exists, the constructor looks
 * actions up through Action to add keyboard shortcuts and to make the toggle commands checkable,
 * so the table must be fully built before those calls.
 */
#include "ui/CommandActions.h"

#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Icons.h"

#include <QAction>
#include <optional>

namespace tessival::ui {

namespace {

// One row of the command table. `text` is the menu text, where "&" marks the mnemonic letter, and
// `prompt` becomes the status-bar tip.
struct CommandSpec {
    int id;
    const char* text;
    const char* prompt;
    const char* tip; // nullptr: the menu text is the tooltip
    // Left empty, the action is created without an icon.
    std::optional<IconId> icon;
};

// Rows are turned into actions in this order. If an identifier appeared twice, the later row would
// replace the earlier one in the map, and the earlier action would remain parented to the owner
// but could no longer be reached through Action.
const CommandSpec kCommands[] = {
    {cmd::kOpen, "&Open...", "Open file to reload proxy servers, web resources or scan tasks",
     "Open", IconId::Open},
    {cmd::kSave, "&Save", "Save proxy servers, web resources or scan tasks", "Save", IconId::Save},
    {cmd::kImport, "&Import...", "Import proxy servers from any files", nullptr, IconId::Import},
    {cmd::kExit, "E&xit", "Quit the application; prompts to save documents", "Exit", IconId::Exit},
    {cmd::kAddProxy, "&Add Proxy Server", "Add proxy server", "Add", IconId::Add},
    {cmd::kEditProxy, "&Edit Proxy Server", "Edit proxy server", "Edit", IconId::Edit},
    {cmd::kDeleteProxy, "&Delete Proxy Server", "Delete proxy server", "Delete", IconId::Delete},
    {cmd::kCopyProxy, "&Copy Proxy Server to Clipboard", "Copy proxy server to the clipboard",
     "Copy", IconId::Copy},
    {cmd::kDeleteAllProxies, "De&lete All Proxy Servers", "Delete all proxy servers", nullptr,
     std::nullopt},
    {cmd::kDeleteNotWorking, "Delete &Not Working Proxy Servers",
     "Delete not working proxy servers", nullptr, std::nullopt},
    {cmd::kToggleToolBar, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar", std::nullopt},
    {cmd::kToggleStatusBar, "&Status Bar", "Show or hide the status bar", "Toggle StatusBar",
     std::nullopt},
    {cmd::kToggleDownloadBar, "&Download Bar", "Show or hide the Download Proxy Servers bar",
     nullptr, std::nullopt},
    {cmd::kToggleScanBar, "S&can Task Bar", "Show or hide the Scan Proxy Servers bar", nullptr,
     std::nullopt},
    {cmd::kToggleWorkspaceBar, "&Workspace Bar", "Show or hide the Work Space bar", nullptr,
     std::nullopt},
    {cmd::kCheckAll, "Check &All Proxy Servers", "Check proxy servers", "Check", IconId::Check},
    {cmd::kCheckWorking, "Check &Working Proxy Servers", "Check all working proxy servers", nullptr,
     std::nullopt},
    {cmd::kCheckNotWorking, "Check &Not Working Proxy Servers",
     "Check all not working proxy servers", nullptr, std::nullopt},
    {cmd::kCheckSelected, "Check &Selected Proxy Servers", "Check the selected proxy servers only",
     nullptr, std::nullopt},
    {cmd::kSetBrowserProxy, "Set Desktop &Proxy",
     "Make the selected proxy server the desktop's proxy", "Desktop proxy",
     IconId::SetBrowserProxy},
    {cmd::kRemoveBrowserProxy, "&Remove Desktop Proxy", "Stop using a proxy server on the desktop",
     nullptr, IconId::RemoveBrowserProxy},
    {cmd::kAddScanTask, "&Add Scan Task", "Add scan task", nullptr, IconId::Add},
    {cmd::kEditScanTask, "&Edit Scan Task", "Edit scan task", nullptr, IconId::Edit},
    {cmd::kDeleteScanTask, "&Delete Scan Task", "Delete scan tasks", nullptr, IconId::Delete},
    {cmd::kScanProxies, "&Scan Proxy Servers", "Scan proxy servers", "Scan", IconId::Scan},
    {cmd::kAddWebResource, "&Add Web Resource", "Add web resource", nullptr, IconId::Add},
    {cmd::kEditWebResource, "&Edit Web Resource", "Edit web resource", nullptr, IconId::Edit},
    {cmd::kDeleteWebResource, "&Delete Web Resource", "Delete web resources", nullptr,
     IconId::Delete},
    {cmd::kDownloadProxies, "Do&wnload Proxy Servers", "Download proxy servers", "Download",
     IconId::Download},
    {cmd::kAddWellKnownSources, "Add &Well-Known Sources",
     "Add the well-known public proxy lists to the web resources", nullptr, std::nullopt},
    {cmd::kServeWorkingProxies, "Ser&ve Working Proxies",
     "Serve the working proxy servers as one rotating proxy on this computer", nullptr,
     std::nullopt},
    {cmd::kUseAsDesktopProxy, "&Use as the Desktop's Proxy",
     "Make the served address the desktop's proxy while serving", nullptr, std::nullopt},
    {cmd::kOptions, "&Options...", "Set general, check, download and scan properties ", "Options",
     IconId::Options},
    {cmd::kHelp, "&Help Contents", "Help content", "Help", IconId::Help},
    {cmd::kHomePage, "Home &Page", "Visit home page", "Home page", IconId::HomePage},
    {cmd::kAbout, "&About Tessival...", "Show the version of Tessival and its support address",
     "About", IconId::About},
};

} // namespace

// `run` is copied into every connection, so the caller's function object need not outlive the
// constructor, but whatever it calls must stay valid while the actions can fire.
CommandActions::CommandActions(QObject* owner, const std::function<void(int id)>& run)
{
    for (const CommandSpec& spec : kCommands) {
        // The owner becomes the action's Qt parent and deletes it; `actions_` only holds
        // non-owning pointers.
        auto* action = new QAction(QLatin1String(spec.text), owner);
        action->setData(spec.id);
        action->setStatusTip(QLatin1String(spec.prompt));
        // When no tip is set, Qt's tooltip falls back to the menu text with the mnemonic "&"
        // removed.
        if (spec.tip)
            action->setToolTip(QLatin1String(spec.tip));
        if (spec.icon)
            action->setIcon(Icon(*spec.icon));
        // The owner is the connection's context object, so the connection ends when the owner is
        // destroyed. The triggered(bool) checked state is not passed on; `run` receives only the
        // identifier.
        QObject::connect(action, &QAction::triggered, owner, [run, id = spec.id] { run(id); });
        actions_[spec.id] = action;
    }
    // Shortcuts are set after the loop because Action needs the map filled. Each identifier used
    // here must have a row in kCommands, since Action returns null for an unknown one. The
    // standard key sequences follow the platform's own conventions.
    Action(cmd::kOpen)->setShortcut(QKeySequence::Open);
    Action(cmd::kSave)->setShortcut(QKeySequence::Save);
    Action(cmd::kExit)->setShortcut(QKeySequence::Quit);
    Action(cmd::kHelp)->setShortcut(QKeySequence::HelpContents);
    // F5 checks every proxy server, while Ctrl+F5 checks only the selected ones.
    Action(cmd::kCheckAll)->setShortcut(QKeySequence(Qt::Key_F5));
    Action(cmd::kCheckSelected)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    Action(cmd::kAddProxy)->setShortcut(QKeySequence(Qt::Key_Insert));
    Action(cmd::kOptions)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // These commands become on/off items that show a check mark. Their checked state lives only in
    // the action; `run` is still called with just the identifier.
    for (int id :
         {cmd::kToggleToolBar, cmd::kToggleStatusBar, cmd::kToggleDownloadBar, cmd::kToggleScanBar,
          cmd::kToggleWorkspaceBar, cmd::kServeWorkingProxies, cmd::kUseAsDesktopProxy}) {
        Action(id)->setCheckable(true);
    }
}

// Uses find rather than operator[], so an unknown identifier returns null without adding a null
// entry to the map.
QAction* CommandActions::Action(int id) const
{
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

} // namespace tessival::ui
