/*
 * A flat table model over the Check page's copy of the check resources: column 0 the verify URL
 * with its tick, column 1 the verify string. Every tick change goes through SetTicked, which
 * applies ApplyExclusiveTick to the whole list and signals the whole tick column changed. Append
 * and the checkbox in the view both reach SetTicked, so no path bypasses the exclusive rule.
 */
#include "ui/options/CheckResourceModel.h"

#include "ui/widgets/QtText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tessival::ui {

CheckResourceModel::CheckResourceModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int CheckResourceModel::rowCount(const QModelIndex& parent) const
{
    // No row has children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CheckResourceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CheckResourceModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes out of range or belonging to another parent before rows_ is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CheckResource& row = rows_[static_cast<std::size_t>(index.row())];
    // The tooltip repeats the text, so a value cut off in the column can still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return ToQ(index.column() == VerifyUrl ? row.verifyUrl : row.verifyString);
    if (role == Qt::CheckStateRole && index.column() == VerifyUrl)
        return row.active != 0 ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant CheckResourceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == VerifyUrl)
        return QStringLiteral("Verify URL");
    if (section == VerifyString)
        return QStringLiteral("Verify String");
    return {};
}

Qt::ItemFlags CheckResourceModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == VerifyUrl)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool CheckResourceModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != VerifyUrl ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Only Qt::Checked ticks; PartiallyChecked and Unchecked both untick.
    return SetTicked(index.row(), value.toInt() == Qt::Checked);
}

bool CheckResourceModel::SetTicked(int row, bool ticked)
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return false;
    CheckResource& resource = rows_[static_cast<std::size_t>(row)];
    // An unchanged tick returns true without running the rule or emitting a signal.
    if ((resource.active != 0) == ticked)
        return true;
    resource.active = ticked ? 1 : 0;
    ApplyExclusiveTick(rows_, static_cast<std::size_t>(row));
    // Other rows of the scheme may have changed too.
    if (!rows_.empty())
        emit dataChanged(index(0, VerifyUrl), index(rowCount() - 1, VerifyUrl),
                         {Qt::CheckStateRole});
    return true;
}

void CheckResourceModel::Append(const CheckResource& resource)
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows_.push_back(resource);
    // Stored unticked first so SetTicked sees a change: an active row is appended with 0, then
    // SetTicked(row, true) sets 1 and runs the exclusive rule against the rows already there.
    rows_.back().active = 0;
    endInsertRows();
    if (resource.active != 0)
        SetTicked(row, true);
}

void CheckResourceModel::SetTexts(int row, const std::string& url, const std::string& verifyString)
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return;
    CheckResource& resource = rows_[static_cast<std::size_t>(row)];
    resource.verifyUrl = url;
    resource.verifyString = verifyString;
    // Both text columns of the one row changed.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool CheckResourceModel::RemoveResource(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return false;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    return true;
}

} // namespace tessival::ui
