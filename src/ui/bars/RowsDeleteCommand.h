#pragma once

#include "ui/bars/ListTableModel.h"

#include <QUndoCommand>
#include <vector>

namespace tessival::ui {

// Deletes rows of a bar's list; undone, they come back in their places.
class RowsDeleteCommand final : public QUndoCommand {
public:
    // `rows` ascending.
    RowsDeleteCommand(ListTableModel& model, std::vector<std::size_t> rows, const QString& text);

    void redo() override;
    void undo() override;
    // Whether the last redo deleted every row it was given.
    bool Complete() const { return removed_ == rows_.size(); }

private:
    ListTableModel& model_;
    std::vector<std::size_t> rows_;
    std::vector<ListTableModel::RowRestorer> kept_; // by row, for those removed
    std::size_t removed_ = 0;
};

} // namespace tessival::ui
