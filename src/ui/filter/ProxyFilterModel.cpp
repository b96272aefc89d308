#include "ui/filter/ProxyFilterModel.h"

#include "core/Ipv4.h"
#include "core/TessivalDoc.h"

#include <mutex>

namespace tessival::ui {

namespace {

bool Holds(const std::string& field, const QString& text)
{
    return QString::fromStdString(field).contains(text, Qt::CaseInsensitive);
}

} // namespace

ProxyFilterModel::ProxyFilterModel(CTessivalDoc& doc, QObject* parent)
    : QSortFilterProxyModel(parent)
    , doc_(doc)
{
}

void ProxyFilterModel::SetFilterText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == text_)
        return;
    text_ = trimmed;
    // One layout change for the whole list: a filter that keeps every other row would otherwise
    // tell the view of tens of thousands of separate removals.
    invalidate();
}

bool ProxyFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (text_.isEmpty())
        return true;
    ProxyServer entry;
    if (!doc_.Store().GetAt(static_cast<std::size_t>(sourceRow), entry))
        return false;
    // A working entry's status column shows its time: the status itself is matched as a word,
    // from its start, so "working" does not also find "not working".
    const QString statusWord = entry.status == ProxyStatus::Working ? QStringLiteral("working")
                                                                    : QStringLiteral("not working");
    if (statusWord.startsWith(text_, Qt::CaseInsensitive) ||
        Holds(FormatIpv4(entry.address), text_) || QString::number(entry.port).contains(text_) ||
        Holds(entry.remark, text_) || Holds(entry.type, text_) || Holds(StatusText(entry), text_))
        return true;
    // Every other column the list shows: reason, anonymity, exit address, country, history.
    const QAbstractItemModel* source = sourceModel();
    for (int column = 0; source && column < source->columnCount(); ++column) {
        if (source->index(sourceRow, column).data().toString().contains(text_, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace tessival::ui
