#include "ui/HelpCommands.h"

#include "core/DataFolder.h"
#include "ui/AboutDialog.h"
#include "ui/UiHooks.h"

#include <QFileInfo>
#include <QUrl>

namespace tessival::ui {

namespace {

constexpr const char* kHomePageUrl = "https://tessival.example.org/";
constexpr const char* kHelpFileName = "Help.html";

} // namespace

void ShowHelp()
{
    const QString help = QString::fromStdString((ExecutableFolder() / kHelpFileName).string());
    if (QFileInfo::exists(help))
        OpenUrl(QUrl::fromLocalFile(help).toString());
}

void ShowHomePage()
{
    OpenUrl(QLatin1String(kHomePageUrl));
}

void ShowAbout(QWidget* parent)
{
    AboutDialog about(parent);
    ExecDialog(about);
}

} // namespace tessival::ui
