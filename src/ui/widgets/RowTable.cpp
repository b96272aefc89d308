/*
 * Two helpers for the program's row lists. One sets a table view's look and selection once. The
 * other reads back the lowest selected row for actions that work on a single item.
 */
#include "ui/widgets/RowTable.h"

#include <QHeaderView>
#include <QTableView>

namespace tessival::ui {

void SetUpRowTable(QTableView& view)
{
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next field: moving cell by cell means nothing where rows are whole.
    view.setTabKeyNavigation(false);
    view.setShowGrid(false);
    view.setWordWrap(false);
    view.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of one text line plus 6 pixels, so a 16-pixel font gives 22-pixel
    // rows whatever the cell contents.
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
}

std::optional<std::size_t> FirstSelectedRow(const QAbstractItemView& view)
{
    if (view.selectionModel() == nullptr)
        return std::nullopt;
    std::optional<std::size_t> first;
    // selectedRows() lists only rows selected in full and in no set order, so the smallest is
    // searched for; an empty selection leaves nullopt.
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
        const auto row = static_cast<std::size_t>(index.row());
        if (!first || row < *first)
            first = row;
    }
    return first;
}

} // namespace tessival::ui
