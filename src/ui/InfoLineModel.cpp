#include "ui/InfoLineModel.h"

#include "ui/Icons.h"

namespace tessival::ui {

InfoLineModel::InfoLineModel(QObject* parent)
    : QAbstractListModel(parent)
    , icon_(Icon(IconId::InfoLine))
{
}

int InfoLineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant InfoLineModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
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
    const int first = static_cast<int>(lines_.size());
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
    endInsertRows();
}

} // namespace tessival::ui
