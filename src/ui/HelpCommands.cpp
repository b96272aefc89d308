/*
 * Implements the Help menu commands. The help page is looked up beside the executable and then in
 * the installed documentation folder. It is opened with the desktop's URL handler, and a message
 * or status note tells the user where the page is. The home page is opened the same way, with no
 * report on failure, and the About dialog runs modally.
 */
#include "ui/HelpCommands.h"

#include "core/DataFolder.h"
#include "ui/AboutDialog.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>
#include <QUrl>
#include <filesystem>

namespace tessival::ui {

namespace {

constexpr const char* kHomePageUrl = "https://tessival.example.org/";
constexpr const char* kHelpFileName = "Help.html";

} // namespace

QString HelpFilePath()
{
    // Candidates are tried in order, beside the executable first. lexically_normal folds the ".."
    // parts, so the path shown in messages reads plainly, for example
    // bin/../share/doc/tessival/Help.html becomes share/doc/tessival/Help.html.
    const std::filesystem::path folder = ExecutableFolder();
    for (const std::filesystem::path& candidate :
         {folder / kHelpFileName, folder / ".." / "share" / "doc" / "tessival" / kHelpFileName}) {
        const QString path = QString::fromStdString(candidate.lexically_normal().string());
        if (QFileInfo::exists(path))
            return path;
    }
    // An empty string means neither location held the page; ShowHelp checks for this.
    return {};
}

void ShowHelp(QWidget* parent)
{
    const QString help = HelpFilePath();
    if (help.isEmpty()) {
        ShowMessage(parent, QStringLiteral("The help page %1 was not found beside the program "
                                           "nor in its installed documentation.")
                                .arg(QLatin1String(kHelpFileName)));
        return;
    }
    // The local path becomes a file URL for the desktop's handler. A false result means no handler
    // could be started.
    if (!OpenUrl(QUrl::fromLocalFile(help).toString())) {
        ShowMessage(parent, QStringLiteral("This desktop has no program to open the help. It "
                                           "is the page %1; open it with a web browser.")
                                .arg(help));
        return;
    }
    // The desktop's opener may start and then find no browser, without telling anyone: the
    // status bar says where the page is all the same.
    ShowStatusNote(
        parent,
        QStringLiteral("Help: %1 (open it with a web browser if no window appears)").arg(help));
}

void ShowHomePage()
{
    // OpenUrl's result is ignored, so a failure here shows no message.
    OpenUrl(QLatin1String(kHomePageUrl));
}

void ShowAbout(QWidget* parent)
{
    // The dialog lives on the stack for exactly as long as ExecDialog keeps it open.
    AboutDialog about(parent);
    ExecDialog(about);
}

} // namespace tessival::ui
