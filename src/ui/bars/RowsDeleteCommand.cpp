#include "ui/bars/RowsDeleteCommand.h"

namespace tessival::ui {

RowsDeleteCommand::RowsDeleteCommand(ListTableModel& model, std::vector<std::size_t> rows,
                                     const QString& text)
    : QUndoCommand(text)
    , model_(model)
    , rows_(std::move(rows))
{
}

void RowsDeleteCommand::redo()
{
    // From the bottom, so the rows still to go keep their numbers.
    kept_.assign(rows_.size(), {});
    removed_ = 0;
    for (std::size_t i = rows_.size(); i-- > 0;) {
        ListTableModel::RowRestorer kept = model_.KeepRow(rows_[i]);
        if (!model_.RemoveListRow(static_cast<int>(rows_[i])))
            break;
        kept_[i] = std::move(kept);
        ++removed_;
    }
}

void RowsDeleteCommand::undo()
{
    // From the top: each row goes back where it was once those above it are back.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (kept_[i])
            kept_[i](rows_[i]);
    }
    kept_.assign(rows_.size(), {});
}

} // namespace tessival::ui
