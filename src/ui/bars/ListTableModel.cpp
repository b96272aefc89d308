/*
 * Adapts a list held elsewhere into a flat Qt table. Subclasses supply the list's size, the cell
 * text and row removal. The model keeps its own row count, count_, and moves it in step with the
 * list through Qt's insert, remove and reset notifications. The list's change callbacks
 * RowAppended, RowChanged and RowRemoved drive those notifications, and fall back to a full reset
 * whenever the cached count and the list disagree.
 */
#include "ui/bars/ListTableModel.h"

#include "ui/widgets/QtText.h"

namespace tessival::ui {

ListTableModel::ListTableModel(QStringList headings, int centredColumn, QObject* parent)
    : QAbstractTableModel(parent)
    , headings_(std::move(headings))
    , centredColumn_(centredColumn)
{
}

int ListTableModel::rowCount(const QModelIndex& parent) const
{
    // Returns the cached count, not ListCount(), so views only see counts that were announced
    // through begin and end calls.
    return parent.isValid() ? 0 : count_;
}

int ListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    // Guards against a list that is already shorter than the count the view was told.
    if (row >= ListCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return ToQ(CellText(row, index.column()));
    case Qt::TextAlignmentRole:
        // Only one column can be centred; a value that matches no column centres none.
        return index.column() == centredColumn_ ? QVariant(Qt::AlignCenter)
                                                : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size())
        return {};
    if (role == Qt::DisplayRole)
        return headings_.at(section);
    if (role == Qt::TextAlignmentRole)
        return section == centredColumn_ ? QVariant(Qt::AlignCenter)
                                         : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

bool ListTableModel::RemoveListRow(int row)
{
    if (row < 0 || row >= count_)
        return false;
    beginRemoveRows({}, row, row);
    // The flag marks the removal as the model's own, so a RowRemoved callback arriving while it is
    // set does not reset the model.
    removing_ = true;
    const bool removed = RemoveFromList(static_cast<std::size_t>(row));
    removing_ = false;
    if (removed)
        --count_;
    endRemoveRows();
    // endRemoveRows was already sent for a row that stayed, so a reset brings the view back in
    // step.
    if (!removed)
        SyncCount();
    return removed;
}

void ListTableModel::SyncCount()
{
    beginResetModel();
    count_ = static_cast<int>(ListCount());
    endResetModel();
}

void ListTableModel::RowsReset()
{
    SyncCount();
}

void ListTableModel::RowAppended(std::size_t)
{
    const int now = static_cast<int>(ListCount());
    // If the list did not grow past the known count, a reset reconciles the two. Otherwise rows
    // count_ to now-1 are announced: growing from 5 to 7 inserts rows 5 and 6.
    if (now <= count_) {
        SyncCount();
        return;
    }
    beginInsertRows({}, count_, now - 1);
    count_ = now;
    endInsertRows();
}

void ListTableModel::RowChanged(std::size_t row)
{
    const int r = static_cast<int>(row);
    // Changes to rows not yet announced are ignored.
    if (r < count_)
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void ListTableModel::RowRemoved(std::size_t)
{
    // Our own removals were announced already; any other one is caught up by a reset.
    if (!removing_)
        SyncCount();
}

} // namespace tessival::ui
