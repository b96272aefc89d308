/*
 * Base list view for the bars' lists. It takes ownership of its table model, sizes columns from a
 * caller-owned array of widths and writes user resizes back into that array. It builds a
 * seven-command context menu and dispatches command ids to the matching callbacks. Row deletion
 * runs as one undoable RowsDeleteCommand, and runs get their progress window from a factory that
 * may be set after construction.
 */
#include "ui/bars/BarListView.h"

#include "runs/JobMonitor.h"
#include "ui/bars/ListTableModel.h"
#include "ui/bars/RowsDeleteCommand.h"
#include "ui/widgets/ColumnMenu.h"
#include "ui/widgets/Mnemonics.h"
#include "ui/widgets/UiHooks.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <algorithm>
#include <memory>
#include <vector>

namespace tessival::ui {

BarListView::BarListView(ListTableModel* model, std::span<std::uint16_t> columnWidths,
                         Commands commands, QWidget* parent)
    : CommandListView(parent)
    , model_(model)
    , widths_(columnWidths)
    , commands_(std::move(commands))
{
    // Reparenting makes the view own the model, which is deleted with it.
    model_->setParent(this);
    setModel(model_);
    setFrameShadow(QFrame::Sunken);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    // Only columns present in both the model and the width array are sized. Extra widths are
    // ignored, and extra columns keep Qt's default width.
    const int columns = std::min<int>(model_->columnCount(), static_cast<int>(widths_.size()));
    for (int column = 0; column < columns; ++column)
        setColumnWidth(column, widths_[static_cast<std::size_t>(column)]);
    // The span aliases storage outside the view, so resizes change that data directly, and the
    // storage must outlive the view.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                // A hidden column reports 0 and keeps its width for when it comes back.
                if (width > 0 && column >= 0 && static_cast<std::size_t>(column) < widths_.size())
                    widths_[static_cast<std::size_t>(column)] =
                        static_cast<std::uint16_t>(std::clamp(width, 0, 0xFFFF));
            });
    new ColumnMenu(*horizontalHeader(), commands_.menuTitle);
}

QPoint BarListView::KeyboardMenuPosition() const
{
    // The menu opens a third of the way into the first selected row's first cell, for example at
    // (30, 6) inside a 90 by 18 cell. With no selection, or no valid cell rectangle, it opens a
    // third of the way into the whole view.
    if (const auto row = FirstSelectedRow()) {
        const QRect label = visualRect(model_->index(static_cast<int>(*row), 0));
        if (label.isValid())
            return viewport()->mapToGlobal(label.topLeft() +
                                           QPoint(label.width() / 3, label.height() / 3));
    }
    return mapToGlobal(QPoint(width() / 3, height() / 3));
}

QMenu* BarListView::CreateContextMenu()
{
    auto* menu = new QMenu(commands_.menuTitle, this);
    const auto add = [&](const Command& command) {
        AddCommand(*menu, command.id, command.text, command.icon);
    };
    add(commands_.save);
    add(commands_.reload);
    add(commands_.append);
    menu->addSeparator();
    add(commands_.add);
    add(commands_.edit);
    add(commands_.remove);
    menu->addSeparator();
    add(commands_.run);
    // Mnemonics are assigned after every item is added, so letters are chosen over the full menu.
    AssignMnemonics(*menu);
    return menu;
}

bool BarListView::OnCommand(int id)
{
    // The first command in this order whose id matches is run, so if two commands share an id only
    // the earlier one is reached.
    for (const Command* command :
         {&commands_.save, &commands_.reload, &commands_.append, &commands_.add, &commands_.edit,
          &commands_.remove, &commands_.run}) {
        if (command->id == id) {
            command->run();
            return true;
        }
    }
    return false;
}

void BarListView::DeleteSelectedRows(const QString& question, const QString& failureMessage)
{
    std::vector<std::size_t> rows;
    if (selectionModel() != nullptr) {
        // selectedRows gives one index per fully selected row, in no guaranteed order.
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.push_back(static_cast<std::size_t>(index.row()));
    }
    if (rows.empty())
        return;
    // A single row is deleted without asking. For several rows, %1 in the question becomes their
    // count, for example 3.
    if (rows.size() > 1 && !AskYesNo(this, question.arg(rows.size())))
        return;
    // Sorted ascending before the rows are handed to the delete command.
    std::sort(rows.begin(), rows.end());
    auto command =
        std::make_unique<RowsDeleteCommand>(*model_, std::move(rows), commands_.remove.text);
    // A reference is taken before ownership moves, so Complete() can still be read after the
    // handover.
    const RowsDeleteCommand& done = *command;
    RunUndoable(std::move(command));
    if (!done.Complete())
        ShowMessage(this, failureMessage);
}

std::unique_ptr<JobMonitor> BarListView::NewJobMonitor()
{
    // With no factory the result is null, which callers treat as a reason to do nothing.
    return monitorFactory_ ? monitorFactory_(this) : nullptr;
}

} // namespace tessival::ui
