/*
 * A flat list model for the job monitor's info pane. Batches are appended to a deque, and when a
 * batch would exceed the kept limit, the oldest rows are removed from the front first. Each row
 * shows its text as both display text and tooltip, with one shared icon. A separate counter
 * records every line ever appended, including the dropped ones.
 */
#include "ui/InfoLineModel.h"

#include "ui/widgets/Icons.h"

#include <algorithm>

namespace tessival::ui {

InfoLineModel::InfoLineModel(QObject* parent, std::size_t keptLines)
    : QAbstractListModel(parent)
    , keptLines_(std::max<std::size_t>(keptLines, 1))
    , icon_(Icon(IconId::InfoLine))
{
}

int InfoLineModel::rowCount(const QModelIndex& parent) const
{
    // The model is a flat list, so any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant InfoLineModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return LineAt(index.row());
    if (role == Qt::DecorationRole)
        return icon_;
    return {};
}

QVariant InfoLineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Processing Info");
    return QAbstractListModel::headerData(section, orientation, role);
}

void InfoLineModel::Append(std::vector<QString>&& lines)
{
    if (lines.empty())
        return;
    total_ += lines.size();
    // Of a batch larger than what is kept, only its newest lines can stay.
    auto from = lines.begin();
    // For example, with 10000 lines kept and a batch of 25000, only the batch's last 10000 lines
    // are used.
    if (lines.size() > keptLines_)
        from = lines.end() - static_cast<std::ptrdiff_t>(keptLines_);
    const auto incoming = static_cast<std::size_t>(lines.end() - from);

    // For example, with 10000 kept, 9500 held and 2000 incoming, room is 500. Rows 0 to 1499 are
    // removed, then the 2000 new lines become rows 8000 to 9999.
    const std::size_t room = keptLines_ - std::min(keptLines_, lines_.size());
    if (incoming > room) {
        const std::size_t drop = std::min(lines_.size(), incoming - room);
        // The removal is announced and done before the insertion, so views see two consistent
        // changes in row numbering.
        beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
        endRemoveRows();
    }
    const int first = static_cast<int>(lines_.size());
    beginInsertRows({}, first, first + static_cast<int>(incoming) - 1);
    lines_.insert(lines_.end(), std::make_move_iterator(from),
                  std::make_move_iterator(lines.end()));
    endInsertRows();
}

void InfoLineModel::Clear()
{
    beginResetModel();
    // Swapping with an empty deque releases its storage, which clear alone need not do.
    std::deque<QString>().swap(lines_);
    endResetModel();
}

} // namespace tessival::ui
