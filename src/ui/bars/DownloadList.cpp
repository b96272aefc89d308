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

#include <QMenu>

namespace tessival::ui {

DownloadList::DownloadList(AppState& state, QWidget* parent)
    : BarListView(new WebResourceModel(state.webResources), state.columnWidths.webResources, parent)
    , state_(state)
{
    setObjectName(QStringLiteral("DownloadList"));
}

WebResourceModel* DownloadList::Model() const
{
    return static_cast<WebResourceModel*>(ListModel());
}

QMenu* DownloadList::CreateContextMenu()
{
    auto* menu = new QMenu(QStringLiteral("Download List"), this);
    AddCommand(*menu, cmd::kListSaveWebResources, QStringLiteral("Save Web Resources"),
               Icon(IconId::Save));
    AddCommand(*menu, cmd::kListReloadWebResources, QStringLiteral("Reload Web Resources"),
               Icon(IconId::Open));
    AddCommand(*menu, cmd::kListAppendWebResources, QStringLiteral("Append Web Resources"));
    menu->addSeparator();
    AddCommand(*menu, cmd::kListAddWebResource, QStringLiteral("Add Web Resource"),
               Icon(IconId::Add));
    AddCommand(*menu, cmd::kListEditWebResource, QStringLiteral("Edit Web Resource"),
               Icon(IconId::Edit));
    AddCommand(*menu, cmd::kListDeleteWebResource, QStringLiteral("Delete Web Resources"),
               Icon(IconId::Delete));
    menu->addSeparator();
    AddCommand(*menu, cmd::kListDownload, QStringLiteral("Download Proxy Servers"),
               Icon(IconId::Download));
    return menu;
}

bool DownloadList::OnCommand(int id)
{
    switch (id) {
    case cmd::kListSaveWebResources:
        SaveWebResources();
        return true;
    case cmd::kListReloadWebResources:
        ReloadWebResources();
        return true;
    case cmd::kListAppendWebResources:
        AppendWebResources();
        return true;
    case cmd::kListAddWebResource:
        AddWebResource();
        return true;
    case cmd::kListEditWebResource:
        EditWebResource();
        return true;
    case cmd::kListDeleteWebResource:
        DeleteWebResources();
        return true;
    case cmd::kListDownload:
        DownloadProxyServers();
        return true;
    default:
        return false;
    }
}

int DownloadList::EditCommandId() const
{
    return cmd::kListEditWebResource;
}

int DownloadList::DeleteCommandId() const
{
    return cmd::kListDeleteWebResource;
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
    const int row = FirstSelectedRow();
    if (row < 0)
        return;
    WebResourceDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Edit Web Resource"));
    dialog.SetValues(state_.webResources.At(static_cast<std::size_t>(row)));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (const auto refusal =
            state_.webResources.Edit(static_cast<std::size_t>(row), dialog.Values()))
        ShowMessage(this, ToQ(*refusal));
}

void DownloadList::DeleteWebResources()
{
    DeleteSelectedRows(QStringLiteral("Delete Web Resource Error!"));
}

void DownloadList::DownloadProxyServers()
{
    if (!monitorFactory_)
        return;
    const std::unique_ptr<JobMonitor> monitor = monitorFactory_(this);
    RunDownload(state_.webResources, state_.doc, *monitor);
}

} // namespace tessival::ui
