#include "ui/MainFileCommands.h"

#include "core/AppState.h"
#include "core/ListFiles.h"
#include "harvest/ExtractProxies.h"
#include "ui/UiHooks.h"
#include "ui/bars/ListFileCommands.h"

namespace tessival::ui {

void OpenTessivalFile(QWidget* parent, AppState& state)
{
    const QString path = PickOpenFile(parent, QStringLiteral("Open"), TessivalFileKind().filter);
    if (path.isEmpty())
        return;
    std::string error;
    if (!LoadByExtension(path.toStdString(), state, &error))
        ShowMessage(parent, QString::fromStdString(error));
}

void SaveTessivalFile(QWidget* parent, AppState& state)
{
    const ListFileKind kind = TessivalFileKind();
    const QString path = PickSaveFile(parent, QStringLiteral("Save"), kind.filter, kind.suffix);
    if (path.isEmpty())
        return;
    std::string error;
    if (!SaveByExtension(path.toStdString(), state, &error))
        ShowMessage(parent, QString::fromStdString(error));
}

void ImportProxyFile(QWidget* parent, AppState& state)
{
    const QString path =
        PickOpenFile(parent, QStringLiteral("Import"), QStringLiteral("All Files (*)"));
    if (path.isEmpty())
        return;
    if (!ImportProxiesFromFile(path.toStdString(), state.doc))
        ShowMessage(parent, QStringLiteral("%1: the file cannot be read").arg(path));
}

} // namespace tessival::ui
