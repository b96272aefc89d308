/*
 * Shows the document's proxy list as a table: the view sees a filter model, which reads from a
 * list model over state_.doc, and uses a sorting header whose clicks sort the document itself.
 * Commands arrive by id in OnCommand and act on the selected rows. SelectedListRows maps those
 * rows back from the filter to positions in the list. Each edit goes through state_.doc, and the
 * models follow from there. Column widths come in through ApplyColumnWidths and go out through
 * CurrentColumnWidths, and knownWidths_ keeps the width of a column while it is hidden. Both row
 * counts are emitted again whenever either model inserts, removes, resets or changes layout.
 */
#include "ui/CTessivalView.h"

#include "core/AppState.h"
#include "core/FileIo.h"
#include "core/ListFiles.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"
#include "ui/BrowserProxyCommands.h"
#include "ui/NumberText.h"
#include "ui/ProxyListModel.h"
#include "ui/ProxyServerDialog.h"
#include "ui/SortHeader.h"
#include "ui/bars/ListFileCommands.h"
#include "ui/columns/ColumnFit.h"
#include "ui/columns/ColumnWidthMemory.h"
#include "ui/filter/ProxyFilterModel.h"
#include "ui/undo/ProxyDeleteCommand.h"
#include "ui/widgets/ColumnMenu.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Mnemonics.h"
#include "ui/widgets/UiHooks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace tessival::ui {

namespace {

constexpr std::uint32_t kDefaultAddAddress = 0xC0A80064; // 192.168.0.100

} // namespace

// The filter takes the list model as its source before it becomes the view's model, so the view
// only ever sees filtered rows. The view's own sorting stays off because a header click reorders
// the document through SortByColumn instead.
CTessivalView::CTessivalView(AppState& state, QWidget* parent)
    : CommandListView(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("proxyListView"));
    header_ = new SortHeader(this);
    setHorizontalHeader(header_);
    model_ = new ProxyListModel(state_.doc, this);
    filter_ = new ProxyFilterModel(state_.doc, this);
    filter_->setSourceModel(model_);
    setModel(filter_);
    setSortingEnabled(false);
    // The last column takes what the others leave, so the list fills the window without a
    // scroll bar; its width is not one to keep.
    header_->setStretchLastSection(true);
    // The reason is free text: shown last, it takes that room and is cut the least.
    header_->moveSection(header_->visualIndex(ProxyListModel::Reason), header_->count() - 1);
    // Only positive widths of columns inside knownWidths_ are recorded, so hiding a column (width
    // 0) leaves its last width in place. Resizes made before the assign below find knownWidths_
    // empty and are ignored.
    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (width > 0 && column >= 0 && column < static_cast<int>(knownWidths_.size()))
            knownWidths_[static_cast<std::size_t>(column)] = width;
    });
    // Columns beyond those the settings file keeps fit what they hold.
    knownWidths_.assign(static_cast<std::size_t>(model_->columnCount()), 0);
    // Columns from ColumnCount up are the model's extra columns, which the seven-entry settings
    // array does not hold, so each one is fitted once here instead.
    for (int column = ProxyListModel::ColumnCount; column < model_->columnCount(); ++column)
        setColumnWidth(column, FittedColumnWidth(*this, column));
    // This uses the widths AppState holds while the view is being built. CTessivalApp calls
    // ApplyColumnWidths again after the settings file has been read.
    ApplyColumnWidths(state_.columnWidths.proxyList);
    new ColumnWidthMemory(*header_, ProxyListModel::ColumnCount, QStringLiteral("Proxy List"));
    columnMenu_ = new ColumnMenu(*header_, QStringLiteral("Proxy List"));

    connect(header_, &QHeaderView::sectionClicked, this, &CTessivalView::SortByColumn);
    // The same lambda serves all six connections, so the status text gets both counts after any
    // change to either model.
    const auto countsChanged = [this] { emit RowCountsChanged(ShownRowCount(), TotalRowCount()); };
    connect(filter_, &QAbstractItemModel::rowsInserted, this, countsChanged);
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, countsChanged);
    connect(filter_, &QAbstractItemModel::modelReset, this, countsChanged);
    connect(filter_, &QAbstractItemModel::layoutChanged, this, countsChanged);
    // The filter reports a removal before the list's own count has dropped: count again once
    // the list has finished it.
    connect(model_, &QAbstractItemModel::rowsRemoved, this, countsChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this, countsChanged);
}

CTessivalView::~CTessivalView() = default;

// firstStart is true only when every width still equals a default-constructed ColumnWidths. In
// that case each column is widened to at least its fitted width but never narrowed: a default of
// 60 with a fitted width of 95 becomes 95. Once the widths differ, a saved 40 stays 40.
// knownWidths_ is updated too, so a column hidden later still saves this width.
void CTessivalView::ApplyColumnWidths(const std::array<std::uint16_t, 7>& widths)
{
    // Widths nobody has changed yet are the created ones, too narrow for what they hold.
    const bool firstStart = widths == ColumnWidths{}.proxyList;
    for (int column = 0; column < ProxyListModel::ColumnCount; ++column) {
        int width = widths[static_cast<std::size_t>(column)];
        if (firstStart)
            width = std::max(width, FittedColumnWidth(*this, column));
        setColumnWidth(column, width);
        knownWidths_[static_cast<std::size_t>(column)] = width;
    }
}

void CTessivalView::HideColumnsAtFirst(const QStringList& headers)
{
    columnMenu_->HideAtFirst(headers);
}

std::array<std::uint16_t, 7> CTessivalView::CurrentColumnWidths() const
{
    std::array<std::uint16_t, 7> widths{};
    for (int column = 0; column < ProxyListModel::ColumnCount; ++column) {
        // A hidden column's header width is not kept, so its remembered width is reported instead.
        // The clamp fits each value into 16 bits: for example, 70000 is stored as 65535 and a
        // negative width as 0.
        const int width = header_->isSectionHidden(column)
                              ? knownWidths_[static_cast<std::size_t>(column)]
                              : columnWidth(column);
        widths[static_cast<std::size_t>(column)] =
            static_cast<std::uint16_t>(std::clamp(width, 0, 0xFFFF));
    }
    return widths;
}

std::optional<std::size_t> CTessivalView::FirstSelectedRow() const
{
    const std::vector<std::size_t> rows = SelectedListRows();
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

// selectedRows() gives rows of the filter in selection order. Each is mapped to a list position
// and the result is sorted ascending. The result is empty when there is no selection model.
std::vector<std::size_t> CTessivalView::SelectedListRows() const
{
    std::vector<std::size_t> rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        const QModelIndex source = filter_->mapToSource(index);
        if (source.isValid())
            rows.push_back(static_cast<std::size_t>(source.row()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The counts are sent right away, so the shown/total text follows the new filter text at once.
void CTessivalView::SetFilterText(const QString& text)
{
    filter_->SetFilterText(text);
    emit RowCountsChanged(ShownRowCount(), TotalRowCount());
}

int CTessivalView::ShownRowCount() const
{
    return filter_->rowCount();
}

int CTessivalView::TotalRowCount() const
{
    return model_->rowCount();
}

// Each id this view knows returns true even when nothing ran (no starter set, or no selection), so
// the caller does not handle it again. Any other id returns false for the main window to deal
// with.
bool CTessivalView::OnCommand(int id)
{
    switch (id) {
    case cmd::kViewSaveProxies:
        SaveProxies();
        return true;
    case cmd::kViewReloadProxies:
        ReadProxies(false);
        return true;
    case cmd::kViewAppendProxies:
        ReadProxies(true);
        return true;
    case cmd::kViewAddProxy:
        AddProxy();
        return true;
    case cmd::kViewEditProxy:
        EditProxy();
        return true;
    case cmd::kViewDeleteProxies:
        DeleteProxies();
        return true;
    case cmd::kViewCopyProxy:
        CopyProxy();
        return true;
    case cmd::kViewSetBrowserProxy:
        SetBrowserProxy();
        return true;
    case cmd::kViewRemoveBrowserProxy:
        RemoveBrowserProxy();
        return true;
    case cmd::kViewCheckProxies:
        if (startCheck_)
            startCheck_(ProxyFilter::All);
        return true;
    case cmd::kViewCheckSelected:
        // The selection check starts only with at least one selected row, and it gets their list
        // positions in list order.
        if (startSelectionCheck_ && !SelectedListRows().empty())
            startSelectionCheck_(SelectedListRows());
        return true;
    default:
        return false;
    }
}

// Each item carries the same id that OnCommand handles. The desktop proxy item takes its text from
// DesktopProxyItemText for the current browserProxy_. Mnemonics are assigned last, once all items
// exist.
QMenu* CTessivalView::CreateContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(QStringLiteral("Proxy List"), parent);
    const auto add = [&](int id, const char* text, IconId icon) {
        AddCommand(*menu, id, QLatin1String(text), Icon(icon));
    };
    add(cmd::kViewSaveProxies, "Save Proxy Servers", IconId::Save);
    add(cmd::kViewReloadProxies, "Reload Proxy Servers", IconId::Open);
    add(cmd::kViewAppendProxies, "Append Proxy Servers", IconId::Open);
    menu->addSeparator();
    add(cmd::kViewAddProxy, "Add Proxy Server", IconId::Add);
    add(cmd::kViewEditProxy, "Edit Proxy Server", IconId::Edit);
    add(cmd::kViewDeleteProxies, "Delete Proxy Servers", IconId::Delete);
    add(cmd::kViewCopyProxy, "Copy Proxy Server to Clipboard", IconId::Copy);
    menu->addSeparator();
    AddCommand(*menu, cmd::kViewSetBrowserProxy,
               DesktopProxyItemText(QStringLiteral("Set Desktop Proxy"), browserProxy_),
               Icon(IconId::SetBrowserProxy));
    add(cmd::kViewRemoveBrowserProxy, "Remove Desktop Proxy", IconId::RemoveBrowserProxy);
    menu->addSeparator();
    add(cmd::kViewCheckProxies, "Check Proxy Servers", IconId::Check);
    add(cmd::kViewCheckSelected, "Check Selected Proxy Servers", IconId::Check);
    AssignMnemonics(*menu);
    return menu;
}

// The point lies one third of the way into the rectangle: for left 0 and right 299, x is (0 + 299)
// / 3 = 99. With no selected row, the rectangle is the whole viewport.
QPoint CTessivalView::KeyboardMenuPosition() const
{
    QRect rect = viewport()->rect();
    if (const auto row = FirstSelectedRow())
        rect = visualRect(filter_->mapFromSource(model_->index(static_cast<int>(*row), 0)));
    return viewport()->mapToGlobal(
        QPoint((2 * rect.left() + rect.right()) / 3, (2 * rect.top() + rect.bottom()) / 3));
}

int CTessivalView::EditCommandId() const
{
    return cmd::kViewEditProxy;
}

int CTessivalView::AddCommandId() const
{
    return cmd::kViewAddProxy;
}

int CTessivalView::DeleteCommandId() const
{
    return cmd::kViewDeleteProxies;
}

int CTessivalView::CopyCommandId() const
{
    return cmd::kViewCopyProxy;
}

// On top of the base class's rules, setting the desktop proxy and checking the selection also need
// a selected row.
bool CTessivalView::NeedsSelection(int id) const
{
    return CommandListView::NeedsSelection(id) || id == cmd::kViewSetBrowserProxy ||
           id == cmd::kViewCheckSelected;
}

// The dialog opens on an HTTP entry at kDefaultAddAddress, port 80. The document refuses an entry
// it cannot add, and the message names an existing entry as the likely cause.
void CTessivalView::AddProxy()
{
    ProxyServer initial;
    initial.type = "HTTP";
    initial.address = kDefaultAddAddress;
    initial.port = 80;
    ProxyServerDialog dialog(QStringLiteral("Add Proxy Server"), initial, this);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (!state_.doc.AddAndShow(dialog.Entry()))
        ShowMessage(this, QStringLiteral("Add Proxy Server Error!\nPlease Check if this proxy "
                                         "server has existed!"));
}

// Only the first selected row is edited. If that row cannot be read, the method returns without a
// message.
void CTessivalView::EditProxy()
{
    const auto row = FirstSelectedRow();
    ProxyServer entry;
    if (!row || !state_.doc.Store().GetAt(*row, entry))
        return;
    ProxyServerDialog dialog(QStringLiteral("Edit Proxy Server"), entry, this);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (!state_.doc.EditAt(*row, dialog.Entry()))
        ShowMessage(this, QStringLiteral("Edit Proxy Server Error!\nPlease Check if this proxy "
                                         "server has existed!"));
}

// The question names the count, grouped for reading, before anything is deleted. The deleting runs
// inside a ProxyDeleteCommand through RunUndoable.
void CTessivalView::DeleteProxies()
{
    const std::size_t selected = SelectedListRows().size();
    if (selected == 0)
        return;
    const QString question =
        selected == 1 ? QStringLiteral("Delete the selected proxy server from the list?")
                      : QStringLiteral("Delete the %1 selected proxy servers from the list?")
                            .arg(GroupedNumber(static_cast<std::uint64_t>(selected)));
    if (!AskYesNo(this, question))
        return;
    RunUndoable(std::make_unique<ProxyDeleteCommand>(
        state_.doc.Store(),
        [this] {
            // Each DeleteAt removes the first selected row, so the selection shrinks until it is
            // empty. A failed delete ends the loop with a message; otherwise the same row would be
            // tried again forever.
            while (const auto row = FirstSelectedRow()) {
                if (!state_.doc.DeleteAt(*row)) {
                    ShowMessage(this, QStringLiteral("Delete Proxy Server Error!"));
                    return;
                }
            }
        },
        QStringLiteral("Delete Proxy Servers")));
}

// Each readable selected entry becomes one line, and rows that cannot be read are skipped. The
// clipboard stays untouched when no line results.
void CTessivalView::CopyProxy()
{
    QStringList lines;
    for (const std::size_t row : SelectedListRows()) {
        ProxyServer entry;
        if (state_.doc.Store().GetAt(row, entry))
            lines.append(QString::fromStdString(AddressPortTypeText(entry)));
    }
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// Only the first selected entry is used. With no selection or an unreadable row, nothing happens.
void CTessivalView::SetBrowserProxy()
{
    const auto row = FirstSelectedRow();
    ProxyServer entry;
    if (!row || !state_.doc.Store().GetAt(*row, entry))
        return;
    ui::SetBrowserProxy(this, browserProxy_, entry);
}

void CTessivalView::RemoveBrowserProxy()
{
    ui::RemoveBrowserProxy(this, browserProxy_);
}

// An empty path means the dialog was cancelled. Otherwise the whole list is written to a file that
// replaces any old one and is open to its owner only.
void CTessivalView::SaveProxies()
{
    const ListFileKind kind = ProxyFileKind();
    const QString path =
        PickSaveFile(this, QStringLiteral("Save Proxy Servers"), kind.filter, kind.suffix);
    if (path.isEmpty())
        return;
    TokenWriter out;
    tessival::SaveProxies(out, state_.doc);
    std::string error;
    if (!WriteFileReplacing(path.toStdString(), out.Bytes(), FileAccess::OwnerOnly, &error))
        ShowMessage(this, QString::fromStdString(error));
}

// Reload replaces the list and Append adds to it. A file that is only partly readable keeps the
// records read before the bad point, and the message says so.
void CTessivalView::ReadProxies(bool append)
{
    const QString path = PickOpenFile(this,
                                      append ? QStringLiteral("Append Proxy Servers")
                                             : QStringLiteral("Reload Proxy Servers"),
                                      ProxyFileKind().filter);
    if (path.isEmpty())
        return;
    std::string error;
    const auto bytes = ReadWholeFile(path.toStdString(), &error);
    if (!bytes) {
        ShowMessage(this, QString::fromStdString(error));
        return;
    }
    TokenReader in(*bytes);
    const bool whole = append ? AppendProxies(in, state_.doc) : LoadProxies(in, state_.doc);
    if (!whole)
        ShowMessage(this, QStringLiteral("%1: the file ends early or holds an unreadable field; "
                                         "the records before it were read")
                              .arg(path));
}

// header_->Toggle gives the column's new direction. The model's first ColumnCount columns are
// sorted by the document itself. The extra columns are sorted by each entry's text from the
// model's SortText.
void CTessivalView::SortByColumn(int column)
{
    const bool ascending = header_->Toggle(column);
    const SortDirection direction =
        ascending ? SortDirection::Ascending : SortDirection::Descending;
    if (column < ProxyListModel::ColumnCount) {
        state_.doc.SortByColumn(column, direction);
        return;
    }
    // The list itself knows nothing of the facts: each entry's text is asked for once.
    state_.doc.SortByText(
        [this, column](const ProxyServer& entry) { return model_->SortText(entry, column); },
        direction);
}

QString CTessivalView::EmptyHint()
{
    return QStringLiteral(
        "No proxies yet: File > Import, or Tool > Add Well-Known Sources, then Download");
}

// The hint is drawn only when the list itself is empty. A filter that hides every row still leaves
// the view blank. The margin is one average character width on each side.
void CTessivalView::paintEvent(QPaintEvent* event)
{
    CommandListView::paintEvent(event);
    if (TotalRowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const int margin = fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, EmptyHint());
}

} // namespace tessival::ui
