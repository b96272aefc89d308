#include "ui/bars/DownloadList.h"

#include "check/JobMonitor.h"
#include "core/AppState.h"
#include "core/ListFiles.h"
#include "harvest/DownloadRun.h"
#include "ui/Icons.h"
#include "ui/UiHooks.h"
#include "ui/bars/BarCommands.h"
#include "ui/bars/ListFileCommands.h"
#include "ui/bars/QtText.h"
#include "ui/bars/WebResourceDialog.h"
#include "ui/bars/WebResourceModel.h"

namespace tessival::ui {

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
    return static_cast<WebResourceModel*>(ListModel());
}

void DownloadList::SaveWebResources()
{
    SaveListFile(this, WebResourceFileKind(), [this](TokenWriter& out) {
        tessival::SaveWebResources(out, state_.webResources);
    });
}

void DownloadList::ReloadWebResources()
{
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
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (const auto refusal = state_.webResources.Add(dialog.Values()))
        ShowMessage(this, ToQ(*refusal));
}

void DownloadList::EditWebResource()
{
    const auto row = FirstSelectedRow();
    if (!row)
        return;
    WebResourceDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Edit Web Resource"));
    dialog.SetValues(state_.webResources.At(*row));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (const auto refusal = state_.webResources.Edit(*row, dialog.Values()))
        ShowMessage(this, ToQ(*refusal));
}

void DownloadList::DeleteWebResources()
{
    DeleteSelectedRows(QStringLiteral("Delete Web Resource Error!"));
}

void DownloadList::DownloadProxyServers()
{
    const std::unique_ptr<JobMonitor> monitor = NewJobMonitor();
    if (!monitor)
        return;
    std::vector<ProxyServer> untyped;
    RunDownload(state_.webResources, state_.doc, *monitor, {}, untypedSink_ ? &untyped : nullptr);
    if (untypedSink_)
        untypedSink_(untyped);
}

} // namespace tessival::ui
