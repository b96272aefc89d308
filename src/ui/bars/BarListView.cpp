#include "ui/bars/BarListView.h"

#include "ui/UiHooks.h"
#include "ui/bars/ListTableModel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace tessival::ui {

BarListView::BarListView(ListTableModel* model, std::span<std::uint16_t> columnWidths,
                         QWidget* parent)
    : QTableView(parent)
    , model_(model)
    , widths_(columnWidths)
{
    model_->setParent(this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShadow(QFrame::Sunken);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    const int columns = std::min<int>(model_->columnCount(), static_cast<int>(widths_.size()));
    for (int column = 0; column < columns; ++column)
        setColumnWidth(column, widths_[static_cast<std::size_t>(column)]);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                if (column >= 0 && static_cast<std::size_t>(column) < widths_.size())
                    widths_[static_cast<std::size_t>(column)] =
                        static_cast<std::uint16_t>(std::clamp(width, 0, 0xFFFF));
            });
}

int BarListView::FirstSelectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

void BarListView::DeleteSelectedRows(const QString& failureMessage)
{
    for (int row = FirstSelectedRow(); row >= 0; row = FirstSelectedRow()) {
        if (!model_->RemoveListRow(row)) {
            ShowMessage(this, failureMessage);
            return;
        }
    }
}

QPoint BarListView::KeyboardMenuPosition() const
{
    const int row = FirstSelectedRow();
    if (row >= 0) {
        const QRect label = visualRect(model_->index(row, 0));
        if (label.isValid())
            return viewport()->mapToGlobal(label.topLeft() +
                                           QPoint(label.width() / 3, label.height() / 3));
    }
    return mapToGlobal(QPoint(width() / 3, height() / 3));
}

void BarListView::AddCommand(QMenu& menu, int id, const QString& text, const QIcon& icon)
{
    QAction* action = menu.addAction(icon, text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
}

void BarListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint at =
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : KeyboardMenuPosition();
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    event->accept();
}

void BarListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        OnCommand(DeleteCommandId());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void BarListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    OnCommand(EditCommandId());
}

} // namespace tessival::ui
