/*
 * The download bar's list of web resources. Its seven base commands are wired to handlers over the
 * shared AppState's web-resource list, and it adds commands to re-enable sources and to add
 * well-known sources. Additions and edits go through that list, and any refusal text the list
 * returns is shown as a message. The model's per-source health table is read from the data
 * folder's store whenever a folder is set, after a download and after enabling. A download needs a
 * progress window from the factory and hands entries that came without a type to an optional sink.
 */
#include "ui/bars/DownloadList.h"

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/ListFiles.h"
#include "harvest/DownloadRun.h"
#include "harvest/SourceDownload.h"
#include "harvest/WellKnownSources.h"
#include "runs/JobMonitor.h"
#include "store/OpenStore.h"
#include "store/RefreshOptions.h"
#include "ui/bars/BarCommands.h"
#include "ui/bars/ListFileCommands.h"
#include "ui/bars/WebResourceDialog.h"
#include "ui/bars/WebResourceModel.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Mnemonics.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/UiHooks.h"

#include <QItemSelectionModel>
#include <QMenu>

namespace tessival::ui {

// The model is built over state.webResources and the column widths come from state.columnWidths,
// so the state must outlive this view. Each command lambda calls the handler of the same name on
// this object.
DownloadList::DownloadList(AppState& state, QWidget* parent)
    : BarListView(new WebResourceModel(state.webResources), state.columnWidths.webResources,
                  {QStringLiteral("Download List"),
                   {cmd::kListSaveWebResources, QStringLiteral("Save Web Resources"),
                    Icon(IconId::Save), [this] { SaveWebResources(); }},
                   {cmd::kListReloadWebResources, QStringLiteral("Reload Web Resources"),
                    Icon(IconId::Open), [this] { ReloadWebResources(); }},
                   {cmd::kListAppendWebResources, QStringLiteral("Append Web Resources"), QIcon(),
                    [this] { AppendWebResources(); }},
                   {cmd::kListAddWebResource, QStringLiteral("Add Web Resource"), Icon(IconId::Add),
                    [this] { AddWebResource(); }},
                   {cmd::kListEditWebResource, QStringLiteral("Edit Web Resource"),
                    Icon(IconId::Edit), [this] { EditWebResource(); }},
                   {cmd::kListDeleteWebResource, QStringLiteral("Delete Web Resources"),
                    Icon(IconId::Delete), [this] { DeleteWebResources(); }},
                   {cmd::kListDownload, QStringLiteral("Download Proxy Servers"),
                    Icon(IconId::Download), [this] { DownloadProxyServers(); }}},
                  parent)
    , state_(state)
{
    setObjectName(QStringLiteral("DownloadList"));
}

WebResourceModel* DownloadList::Model() const
{
    // The static_cast holds because the constructor always passes a WebResourceModel.
    return static_cast<WebResourceModel*>(ListModel());
}

void DownloadList::SaveWebResources()
{
    // The block serialises the whole list. The result (false on cancel or a failed write) is not
    // used.
    SaveListFile(this, WebResourceFileKind(), [this](TokenWriter& out) {
        tessival::SaveWebResources(out, state_.webResources);
    });
}

void DownloadList::ReloadWebResources()
{
    // Reload hands the file to LoadWebResources and append to AppendWebResources. Both do nothing
    // if the dialog is cancelled or the file cannot be read.
    ReadListFile(this, WebResourceFileKind(),
                 [this](TokenReader& in) { LoadWebResources(in, state_.webResources); });
}

void DownloadList::AppendWebResources()
{
    ReadListFile(this, WebResourceFileKind(), [this](TokenReader& in) {
        tessival::AppendWebResources(in, state_.webResources);
    });
}

void DownloadList::AddWebResource()
{
    WebResourceDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Web Resource"));
    // Cancelling leaves the list untouched. On accept, Add may return a refusal text, which is
    // shown as it is.
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (const auto refusal = state_.webResources.Add(dialog.Values()))
        ShowMessage(this, ToQ(*refusal));
}

void DownloadList::EditWebResource()
{
    // Only the first selected row is edited, and with no selection nothing happens.
    const auto row = FirstSelectedRow();
    if (!row)
        return;
    WebResourceDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Edit Web Resource"));
    // The dialog starts out with the row's current values.
    dialog.SetValues(state_.webResources.At(*row));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (const auto refusal = state_.webResources.Edit(*row, dialog.Values()))
        ShowMessage(this, ToQ(*refusal));
}

void DownloadList::DeleteWebResources()
{
    // %1 becomes the number of selected rows, for example "Delete the 4 selected web resources?".
    DeleteSelectedRows(QStringLiteral("Delete the %1 selected web resources?"),
                       QStringLiteral("Delete Web Resource Error!"));
}

void DownloadList::SetDataFolder(std::filesystem::path home)
{
    home_ = std::move(home);
    ReloadHealth();
}

void DownloadList::ReloadHealth()
{
    // Reading never creates the database.
    std::string note;
    std::error_code error;
    std::unordered_map<std::string, SourceHealth> health;
    // With the error_code overload, an error from exists counts as absent rather than throwing. A
    // store that fails to open also leaves the table empty.
    if (!home_.empty() && std::filesystem::exists(home_ / kStoreFileName, error)) {
        if (const auto store = OpenStore(home_, note))
            health = ReadAllSourceHealth(*store);
    }
    // The model is given the table on every call, even an empty one, so stale health does not
    // linger.
    Model()->SetHealth(std::move(health));
}

QMenu* DownloadList::CreateContextMenu()
{
    QMenu* menu = BarListView::CreateContextMenu();
    menu->addSeparator();
    // Added behind its own separator after the base commands. Mnemonics are assigned again over
    // the extended menu.
    AddCommand(*menu, cmd::kListEnableSources, QStringLiteral("Enable Web Resources"), QIcon());
    AssignMnemonics(*menu);
    return menu;
}

bool DownloadList::NeedsSelection(int id) const
{
    // Enabling acts on the selected rows, so it needs a selection just as the base row commands
    // do.
    return id == cmd::kListEnableSources || BarListView::NeedsSelection(id);
}

bool DownloadList::OnCommand(int id)
{
    if (id == cmd::kListEnableSources) {
        EnableSources();
        return true;
    }
    // This command is not in the context menu and is reached only through OnCommand.
    if (id == cmd::kListAddWellKnownSources) {
        AddWellKnownSources();
        return true;
    }
    return BarListView::OnCommand(id);
}

void DownloadList::DownloadProxyServers()
{
    const std::unique_ptr<JobMonitor> monitor = NewJobMonitor();
    // Without a progress window the download is skipped entirely.
    if (!monitor)
        return;
    std::string note;
    // A null store makes the refresh options default and is passed on as null.
    const auto store = home_.empty() ? nullptr : OpenStore(home_, note);
    const RefreshOptions options = store ? LoadRefreshOptions(*store) : RefreshOptions{};
    std::vector<ProxyServer> untyped;
    // The untyped vector is passed, and so filled, only when a sink is set; otherwise null is
    // passed.
    DownloadSources(state_.webResources, state_.doc, *monitor, store.get(), options, {},
                    untypedSink_ ? &untyped : nullptr);
    // Health is read again so the list shows whatever the run left in the store.
    ReloadHealth();
    if (untypedSink_)
        untypedSink_(untyped);
}

void DownloadList::EnableSources()
{
    std::string note;
    const auto store = home_.empty() ? nullptr : OpenStore(home_, note);
    // Without a data folder or an openable store, nothing is enabled and nothing is shown.
    if (!store)
        return;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        const auto row = static_cast<std::size_t>(index.row());
        // Rows beyond the list's count are skipped. The first failed enable shows one message and
        // stops the loop, so later rows are left as they were.
        if (row < state_.webResources.Count() &&
            !EnableSource(*store, state_.webResources.At(row).url)) {
            ShowMessage(this, QStringLiteral("Enable Web Resource Error!"));
            break;
        }
    }
    // Read again even after a failure, so rows enabled before the failure show it.
    ReloadHealth();
}

void DownloadList::AddWellKnownSources()
{
    std::vector<WebResource> catalogue;
    // A catalogue path that was set is used as it is; otherwise one is looked for beside the
    // executable.
    const auto file =
        catalogue_.empty() ? FindCatalogue(ExecutableFolder()) : std::optional(catalogue_);
    // A missing catalogue and an unreadable one get the same message.
    if (!file || !ReadCatalogue(*file, catalogue)) {
        ShowMessage(this, QStringLiteral("The catalogue of well-known sources is not installed!"));
        return;
    }
    tessival::AddWellKnownSources(state_.webResources, catalogue);
}

} // namespace tessival::ui
