/*
 * Runs the File menu's open, save and import commands. Each asks for a path, hands it to the
 * reading or writing code together with the app state, shows any error text in a message box, and
 * returns at once if the dialog was cancelled. Import also does more: it collects the entries the
 * file gave no type and the entries whose type the file settles. It then applies the settled types
 * to the store, marks the untyped ones in the home database and reports the counts in a status
 * note.
 */
#include "ui/MainFileCommands.h"

#include "core/AppState.h"
#include "core/ListFiles.h"
#include "harvest/ExtractProxies.h"
#include "store/TypeMarks.h"
#include "store/TypeSettling.h"
#include "ui/NumberText.h"
#include "ui/bars/ListFileCommands.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>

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

void ImportProxyFile(QWidget* parent, AppState& state, const std::filesystem::path& home)
{
    const QString path =
        PickOpenFile(parent, QStringLiteral("Import"), QStringLiteral("All Files (*)"));
    if (path.isEmpty())
        return;
    std::size_t skipped = 0;
    const std::size_t before = state.doc.Store().Count();
    std::vector<ProxyServer> untyped;
    // The note from reading the marks is not shown; settling goes on with whatever snapshot Read
    // returned.
    TypeMarkSnapshot marks;
    {
        std::string note;
        marks = TypeMarkSnapshot::Read(home, note);
    }
    // A typed line may name the type of an entry marked before this import.
    TypeSettling settling(std::move(marks), std::string(kImportBareType));
    const bool read = ImportProxiesFromFile(
        path.toStdString(), state.doc,
        [&skipped](std::string_view, std::string_view) { ++skipped; },
        [&untyped](const ProxyServer& entry) { untyped.push_back(entry); },
        [&settling](const ProxyServer& entry, bool taken) { settling.Found(entry, taken); });
    const TypeSettling::Outcome typed = settling.Apply(state.doc.Store());
    // Replaced by an empty settling once applied, so the marks it held are not kept for the rest
    // of the command.
    settling = TypeSettling();
    std::string note;
    if (!MarkUnknownTypes(home, untyped, typed.settled, note))
        ShowMessage(parent, QString::fromStdString(note));
    // Store growth, less the new entries that merged into existing ones, plus the entries settling
    // left out. Example: 100 before, 110 after, left 2, mergedNew 3 gives 110 + 2 - 100 - 3 = 9
    // new. Adding before subtracting keeps the unsigned sum from dropping below zero partway
    // through.
    const std::size_t added = state.doc.Store().Count() + typed.left - before - typed.mergedNew;
    // Said where the user looks after a command, so an import that found nothing new is told.
    ShowStatusNote(parent, QStringLiteral("Imported %1 new, %2 typed, %3 skipped from %4")
                               .arg(GroupedNumber(added), GroupedNumber(typed.settled.size()),
                                    GroupedNumber(skipped), QFileInfo(path).fileName()));
    // Reported after the status note, so whatever was read before the failure is still counted and
    // shown.
    if (!read)
        ShowMessage(parent, QStringLiteral("%1: the file cannot be read").arg(path));
}

} // namespace tessival::ui
