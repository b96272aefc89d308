/*
 * Adds the File > Export command. A dialog picks the format, which proxies, their type and their
 * last check status, then a save-file dialog picks the path. The chosen entries are read from the
 * document's store, turned into file contents by ExportProxies and written with owner-only access.
 * The dialog's getters read its combo boxes after it has closed. InstallExportCommand places the
 * action in the menu bar's File menu.
 */
#include "ui/export/ExportCommand.h"

#include "core/AppState.h"
#include "core/FileIo.h"
#include "export/ExportSelection.h"
#include "export/ProxyExport.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace tessival::ui {

namespace {

// One entry of the format combo box: the label shown, the format written, the save dialog's filter
// and the default suffix.
struct FormatChoice {
    const char* label;
    ExportFormat format;
    const char* filter;
    const char* suffix;
};
// The combo box is filled from this table in order, so a combo index is an index here. The text
// entry must stay first: the plain tick box is enabled only at index 0, and Format turns only Text
// into Plain.
constexpr FormatChoice kFormats[] = {
    {"Text, one proxy a line", ExportFormat::Text, "Text Files (*.txt)", "txt"},
    {"CSV, every column", ExportFormat::Csv, "CSV Files (*.csv)", "csv"},
    {"JSON, every column", ExportFormat::Json, "JSON Files (*.json)", "json"},
};

} // namespace

ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent)
    , format_(new QComboBox(this))
    , filter_(new QComboBox(this))
    , type_(new QComboBox(this))
    , status_(new QComboBox(this))
    , plain_(new QCheckBox(QStringLiteral("Address and port only"), this))
{
    setWindowTitle(QStringLiteral("Export Proxy Servers"));
    for (const FormatChoice& choice : kFormats)
        format_->addItem(QString::fromUtf8(choice.label));
    filter_->addItems({QStringLiteral("All Proxies"), QStringLiteral("Working Proxies"),
                       QStringLiteral("Not Working Proxies")});
    // Index 0 of the type and status boxes means no restriction. Selection relies on this and
    // subtracts one from the status index to reach the matching StatusNames entry.
    type_->addItem(QStringLiteral("Any"));
    for (std::string_view type : kProxyTypes)
        type_->addItem(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
    status_->addItem(QStringLiteral("Any"));
    for (const StatusName& name : StatusNames())
        status_->addItem(
            QString::fromUtf8(name.name.data(), static_cast<qsizetype>(name.name.size())));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The tick box belongs to the first format only. It starts enabled because the first item is
    // already current when this connection is made, so no signal fires for it.
    connect(format_, &QComboBox::currentIndexChanged, this,
            [this](int index) { plain_->setEnabled(index == 0); });
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Format:"), format_);
    form->addRow(QString(), plain_);
    form->addRow(QStringLiteral("&Proxy servers:"), filter_);
    form->addRow(QStringLiteral("&Type:"), type_);
    form->addRow(QStringLiteral("&Last check:"), status_);
    // Made after the choices, the tick box still comes right after the format it belongs to.
    QWidget::setTabOrder(format_, plain_);
    QWidget::setTabOrder(plain_, filter_);
    form->addRow(buttons);
}

ExportFormat ExportDialog::Format() const
{
    // currentIndex is -1 only for an empty box, and max keeps the table index at 0 then. A ticked
    // box with a format other than Text is ignored, because only Text becomes Plain.
    const ExportFormat format = kFormats[std::max(0, format_->currentIndex())].format;
    return format == ExportFormat::Text && plain_->isChecked() ? ExportFormat::Plain : format;
}

QString ExportDialog::FileFilter() const
{
    return QString::fromUtf8(kFormats[std::max(0, format_->currentIndex())].filter);
}

QString ExportDialog::Suffix() const
{
    return QString::fromUtf8(kFormats[std::max(0, format_->currentIndex())].suffix);
}

ExportSelection ExportDialog::Selection() const
{
    ExportSelection selection;
    // The cast takes the items' order (all, working, not working) as ProxyFilter's order, so the
    // two lists must be kept in step.
    selection.filter = static_cast<ProxyFilter>(std::max(0, filter_->currentIndex()));
    if (type_->currentIndex() > 0)
        selection.type = type_->currentText().toStdString();
    if (status_->currentIndex() > 0)
        selection.status =
            StatusNames()[static_cast<std::size_t>(status_->currentIndex() - 1)].status;
    return selection;
}

void ExportProxyFile(QWidget* parent, const AppState& state, const FactSnapshot* facts,
                     const HistorySnapshot* history)
{
    ExportDialog dialog(parent);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    const QString path =
        PickSaveFile(parent, QStringLiteral("Export"), dialog.FileFilter(), dialog.Suffix());
    if (path.isEmpty())
        return;
    // The entries are picked inside the store's Read callback. The export below works on what that
    // call returned, outside the callback.
    const auto entries = state.doc.Store().Read(
        [&](const ProxyList& list) { return SelectedEntries(list, dialog.Selection()); });
    std::string error;
    // Passwords may be in it.
    if (!WriteFileReplacing(path.toStdString(),
                            ExportProxies(entries, dialog.Format(), facts, history),
                            FileAccess::OwnerOnly, &error)) {
        // The writer's error text follows the heading on a second line, and no status note is
        // shown in that case.
        ShowMessage(parent, QString::fromStdString("Export Proxy Servers Error!\n" + error));
        return;
    }
    // When nothing matches, entries is empty, the file is still written, and the note reads
    // "Exported 0 proxy servers to <name>".
    ShowStatusNote(parent, QStringLiteral("Exported %1 to %2")
                               .arg(entries.size() == 1
                                        ? QStringLiteral("1 proxy server")
                                        : QStringLiteral("%1 proxy servers").arg(entries.size()),
                                    QFileInfo(path).fileName()));
}

void InstallExportCommand(QMainWindow& window, const AppState& state, const FactSnapshot* facts,
                          const HistorySnapshot* history)
{
    auto* exportAction = new QAction(QStringLiteral("&Export..."), &window);
    exportAction->setStatusTip(QStringLiteral("Export proxy servers for other tools"));
    // The window and the state are captured by reference, so both must outlive the action, which
    // the window owns.
    QObject::connect(exportAction, &QAction::triggered, &window, [&window, &state, facts, history] {
        ExportProxyFile(&window, state, facts, history);
    });
    // Only the first top-level menu whose text is exactly "&File" is used, and nothing is added
    // when no such menu exists. Within it, the action goes right after "&Import...". insertAction
    // with a null "before" appends, so Export also ends up after an Import that is last, and it
    // ends up at the end when there is no Import at all.
    for (QAction* menuAction : window.menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu || menuAction->text() != QStringLiteral("&File"))
            continue;
        const auto actions = menu->actions();
        for (qsizetype i = 0; i < actions.size(); ++i) {
            if (actions[i]->text() == QStringLiteral("&Import...")) {
                menu->insertAction(i + 1 < actions.size() ? actions[i + 1] : nullptr, exportAction);
                return;
            }
        }
        menu->addAction(exportAction);
        return;
    }
}

} // namespace tessival::ui
