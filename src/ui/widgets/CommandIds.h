#pragma once

namespace tessival::ui {

// Command identifiers of the main menu, the toolbar, the tray menu and the lists' own menus.
// The main window forwards list commands by sending the target list its own identifier.
namespace cmd {

// File
inline constexpr int kOpen = 32835;
inline constexpr int kSave = 32834;
inline constexpr int kImport = 32836;
inline constexpr int kExit = 57665;
// Edit
inline constexpr int kAddProxy = 32809;
inline constexpr int kEditProxy = 32810;
inline constexpr int kDeleteProxy = 32811;
inline constexpr int kCopyProxy = 32854;
inline constexpr int kDeleteAllProxies = 32831;
inline constexpr int kDeleteNotWorking = 32812;
// View
inline constexpr int kToggleToolBar = 59392;
inline constexpr int kToggleStatusBar = 59393;
inline constexpr int kToggleDownloadBar = 32833;
inline constexpr int kToggleScanBar = 32837;
inline constexpr int kToggleWorkspaceBar = 32832;
// Check
inline constexpr int kCheckAll = 32806;
inline constexpr int kCheckWorking = 32823;
inline constexpr int kCheckNotWorking = 32807;
inline constexpr int kCheckSelected = 32861;
// Tool
inline constexpr int kSetBrowserProxy = 32773;
inline constexpr int kRemoveBrowserProxy = 32830;
inline constexpr int kAddScanTask = 32799;
inline constexpr int kEditScanTask = 32800;
inline constexpr int kDeleteScanTask = 32801;
inline constexpr int kScanProxies = 32798;
inline constexpr int kAddWebResource = 32802;
inline constexpr int kEditWebResource = 32803;
inline constexpr int kDeleteWebResource = 32804;
inline constexpr int kDownloadProxies = 32805;
inline constexpr int kAddWellKnownSources = 32880;
inline constexpr int kOptions = 32776;
inline constexpr int kServeWorkingProxies = 32870; // checkable
inline constexpr int kUseAsDesktopProxy = 32871;   // checkable, while serving
// Help
inline constexpr int kHelp = 32850;
inline constexpr int kHomePage = 32849;
inline constexpr int kAbout = 57664;

// Tray menu
inline constexpr int kTrayAbout = 32815;
inline constexpr int kTrayBrowserProxyState = 32824;
inline constexpr int kTrayRemoveBrowserProxy = 32828;
inline constexpr int kTrayOpen = 32813;
inline constexpr int kTrayExit = 32771;
inline constexpr int kTrayFirstProxy = 1124;
inline constexpr int kTrayMaxProxies = 50;

// The proxy list view's own commands.
inline constexpr int kViewSaveProxies = 32789;
inline constexpr int kViewReloadProxies = 32790;
inline constexpr int kViewAppendProxies = 32791;
inline constexpr int kViewAddProxy = 32792;
inline constexpr int kViewEditProxy = 32793;
inline constexpr int kViewDeleteProxies = 32794;
inline constexpr int kViewCopyProxy = 32853;
inline constexpr int kViewSetBrowserProxy = 32795;
inline constexpr int kViewRemoveBrowserProxy = 32818;
inline constexpr int kViewCheckProxies = 32820;
inline constexpr int kViewCheckSelected = 32862;

// The download list's and the scan list's own commands.
inline constexpr int kListAddWebResource = 32780;
inline constexpr int kListEditWebResource = 32781;
inline constexpr int kListDeleteWebResource = 32782;
inline constexpr int kListDownload = 32819;
inline constexpr int kListEnableSources = 32881;
inline constexpr int kListAddWellKnownSources = 32882;
inline constexpr int kListAddScanTask = 32786;
inline constexpr int kListEditScanTask = 32787;
inline constexpr int kListDeleteScanTask = 32788;
inline constexpr int kListScan = 32829;

} // namespace cmd

} // namespace tessival::ui
