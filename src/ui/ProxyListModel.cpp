/*
 * Presents the document's proxy store to Qt views as a flat table. Row data is read from the store
 * on each request; the extra columns come from fact, history and type-mark snapshots, whose
 * setters tell views which columns changed. The model observes the store. A change on the model's
 * own thread becomes begin and end signals at once. A change from another thread is queued under a
 * mutex and replayed later by CatchUp on the model's thread. rows_ is the row count views have
 * been told; it changes only in End, so it can trail the store until the matching end signal.
 */
#include "ui/ProxyListModel.h"

#include "core/TessivalDoc.h"
#include "ui/columns/ColumnRoles.h"

#include <QColor>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tessival::ui {

ProxyListModel::ProxyListModel(CTessivalDoc& doc, QObject* parent)
    : QAbstractTableModel(parent)
    , doc_(doc)
{
    // Counted and watched at once: no change falls between.
    doc_.Store().Read([this](const ProxyList& list) {
        rows_ = static_cast<int>(list.Count());
        doc_.Store().AddObserver(this);
    });
}

ProxyListModel::~ProxyListModel()
{
    doc_.Store().RemoveObserver(this);
}

int ProxyListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : rows_;
}

int ProxyListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : AllColumnCount;
}

QString ProxyListModel::MaskedPassword()
{
    // Always eight bullets whatever the password, so its length does not show.
    return QString(8, QChar(0x2022));
}

QVariant ProxyListModel::ColumnAlignment(int column)
{
    switch (column) {
    case Remark:
        return QVariant(Qt::AlignCenter);
    case Port:
    case Result:
    case SuccessRate:
    case MedianTime:
    case ConsecutiveFailures:
        return QVariant(Qt::AlignRight | Qt::AlignVCenter); // numbers line up by their digits
    default:
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// Every status other than working and not-checked is drawn red.
QVariant ProxyListModel::StatusColour(ProxyStatus status)
{
    switch (status) {
    case ProxyStatus::Working:
        return QColor(0, 128, 0);
    case ProxyStatus::NotChecked:
        return QColor(128, 128, 128);
    default:
        return QColor(176, 0, 0);
    }
}

QVariant ProxyListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes that are invalid or have a parent before the store is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::TextAlignmentRole)
        return ColumnAlignment(index.column());
    // Only these roles need the entry; the foreground colour is given for the Result column alone,
    // so the store is never read for roles that show nothing.
    if (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != Qt::ToolTipRole &&
        !(role == Qt::ForegroundRole && index.column() == Result))
        return {};

    ProxyServer entry;
    // GetAt fails when the row is no longer in the store, which can happen while a change from
    // another thread is still queued.
    if (!doc_.Store().GetAt(static_cast<std::size_t>(index.row()), entry))
        return {};
    if (role == Qt::CheckStateRole) {
        if (index.column() != Type)
            return {};
        // The tick box is on the Type column only.
        return entry.ticked != 0 ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::ForegroundRole)
        return StatusColour(entry.status);
    if (index.column() == Password)
        return entry.password.empty() || role == Qt::ToolTipRole ? QVariant() : MaskedPassword();
    // A reason may be longer than its column.
    if (index.column() == Reason)
        return QString::fromStdString(FactText(entry, Reason));
    // Only the Reason column has a tooltip.
    if (role == Qt::ToolTipRole)
        return {};
    // Columns from ColumnCount on come from the snapshots; those below are the entry's own fields.
    if (index.column() >= ColumnCount)
        return QString::fromStdString(FactText(entry, index.column()));
    return QString::fromStdString(ProxyColumnText(entry, index.column()));
}

namespace {

// snprintf stops at the end of the buffer instead of writing past it.
std::string Number(const char* format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Builds a key whose plain string order matches numeric order by zero-padding to a fixed width.
// Example: rate 0.75 over 4 checks gives "00.750000000" followed by "0000004". Columns below
// SuccessRate sort by their shown text. An entry with no history gets the empty string, the
// smallest key.
std::string ProxyListModel::SortText(const ProxyServer& entry, int column) const
{
    if (column < SuccessRate)
        return FactText(entry, column);
    const HistorySummary* h = history_.Find(entry);
    if (h == nullptr)
        return {};
    switch (column) {
    case SuccessRate: // then by how many checks back it
        return Number("%012.9f", h->SuccessRate()) + Number("%07.0f", h->checks);
    case MedianTime:
        // Entries that never succeeded have no median, so their key is empty.
        return h->successes ? Number("%015.3f", h->medianSeconds) : std::string();
    case ConsecutiveFailures:
        return Number("%010.0f", h->consecutiveFailures);
    default:
        return FactText(entry, column);
    }
}

std::string ProxyListModel::FactText(const ProxyServer& entry, int column) const
{
    // History columns show nothing for an entry the snapshot does not hold.
    if (column >= SuccessRate) {
        const HistorySummary* h = history_.Find(entry);
        if (h == nullptr)
            return {};
        switch (column) {
        case SuccessRate:
            return SuccessRateText(*h);
        case MedianTime:
            // As precise as the Time (s) / Status column, so the two compare at a glance.
            return h->successes ? Number("%.1f", h->medianSeconds) : std::string();
        case LastWorking:
            return LastCheckedText(h->lastWorking);
        case ConsecutiveFailures:
            return std::to_string(h->consecutiveFailures);
        default:
            return {};
        }
    }
    const EntryFacts* facts = facts_.Find(entry);
    if (column == Reason) {
        // A reason explains the status it came with: once the status is reset it is stale.
        const std::string reason =
            facts && entry.status != ProxyStatus::NotChecked ? facts->reason : std::string();
        if (!typeMarks_.Marked(entry))
            return reason;
        // Example: a marked entry with the reason "refused" shows kTypeUnknownText followed by ";
        // refused"; with no reason it shows the marked text alone.
        return std::string(kTypeUnknownText) + (reason.empty() ? "" : "; " + reason);
    }
    // Entries the fact snapshot lacks leave every fact column empty.
    if (facts == nullptr)
        return {};
    switch (column) {
    case Anonymity:
        return facts->level;
    case ExitAddress:
        return facts->exitAddress;
    case Country:
        return facts->country;
    case LastChecked:
        return LastCheckedText(facts->lastChecked);
    default:
        return {};
    }
}

void ProxyListModel::SetFacts(FactSnapshot facts)
{
    facts_ = std::move(facts);
    // Repaints only the fact columns, ColumnCount through LastChecked. With no rows, index(-1,
    // ...) would be invalid, so no signal is sent.
    if (rows_ > 0)
        emit dataChanged(index(0, ColumnCount), index(rows_ - 1, LastChecked));
}

void ProxyListModel::SetTypeMarks(TypeMarkSnapshot marks)
{
    typeMarks_ = std::move(marks);
    // Type marks show only in the Reason column.
    if (rows_ > 0)
        emit dataChanged(index(0, Reason), index(rows_ - 1, Reason));
}

void ProxyListModel::SetHistory(HistorySnapshot history)
{
    history_ = std::move(history);
    // The history columns run from SuccessRate to the last column.
    if (rows_ > 0)
        emit dataChanged(index(0, SuccessRate), index(rows_ - 1, AllColumnCount - 1));
}

bool ProxyListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != Type ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Any state but Checked, partial included, counts as unticked.
    const bool ticked = value.value<Qt::CheckState>() == Qt::Checked;
    // The store tells the model of the change itself.
    return doc_.SetTickedAt(static_cast<std::size_t>(index.row()), ticked ? 1 : 0);
}

QVariant ProxyListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections get the base class's default.
    if (orientation != Qt::Horizontal || section < 0 || section >= AllColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole)
        return ColumnAlignment(section);
    // Custom roles give the sample texts a column should be wide enough for, and which column
    // holds the tick box.
    if (role == kWidestTextRole)
        return WidestTexts(section);
    if (role == kTickBoxColumnRole)
        return section == Type;
    if (role != Qt::DisplayRole)
        return {};
    // Indexed by column, so this order must match the column numbering.
    static const char* const kHeaders[AllColumnCount] = {
        "Type",         "Proxy Server",      "Port",         "User",
        "Password",     "Time (s) / Status", "Remark",       "Reason",
        "Anonymity",    "Exit Address",      "Country",      "Last Checked",
        "Success Rate", "Median Time(s)",    "Last Working", "Consecutive Failures"};
    return QString::fromLatin1(kHeaders[section]);
}

QStringList ProxyListModel::WidestTexts(int column)
{
    QStringList texts;
    switch (column) {
    case Type:
        for (const std::string_view type : kProxyTypes)
            texts.append(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())));
        break;
    case Address:
        texts.append(QStringLiteral("255.255.255.255"));
        break;
    case Port:
        texts.append(QStringLiteral("65535"));
        break;
    case User:
        texts.append(QStringLiteral("proxy-user-01"));
        break;
    case Password:
        texts.append(MaskedPassword());
        break;
    case Result:
        // The text of each of these statuses, made through StatusText on an otherwise empty entry
        // so it matches what the rows show.
        for (const ProxyStatus status : {ProxyStatus::NeedPassword, ProxyStatus::NotMatched,
                                         ProxyStatus::NotChecked, ProxyStatus::NotConnected}) {
            ProxyServer entry;
            entry.status = status;
            texts.append(QString::fromStdString(StatusText(entry)));
        }
        break;
    case Anonymity:
        texts.append(QStringLiteral("transparent"));
        break;
    case ExitAddress:
        texts.append(QStringLiteral("255.255.255.255"));
        break;
    case LastChecked:
    case LastWorking:
        texts.append(QStringLiteral("2000-12-31 23:59:59"));
        break;
    case SuccessRate:
        texts.append(QStringLiteral("1000/1000 (100%)"));
        break;
    case MedianTime:
        texts.append(QStringLiteral("Median Time(s)"));
        break;
    case Reason:
        // Free text, elided with the whole of it as the tooltip; this much shows at first.
        texts.append(QStringLiteral("no type worked (refused)"));
        break;
    default:
        break; // the remark is free text, the country two letters
    }
    return texts;
}

Qt::ItemFlags ProxyListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No cell is editable as text; only the Type column's tick box changes, through setData.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == Type)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool ProxyListModel::OnOwnThread() const
{
    // Store observer calls may come from run threads; only calls on the thread that owns the model
    // may signal views directly.
    return QThread::currentThread() == thread();
}

void ProxyListModel::AboutToChange(const ListChange& change)
{
    // A run's thread may hold locks the view's thread waits for: it is told when handed over.
    if (!OnOwnThread())
        return;
    // What the runs changed before comes first, so that this change's numbers hold.
    CatchUp();
    Begin(change);
    if (change.kind == ListChange::Kind::Move) {
        // Records every persistent index and the entry under it before the move, so that Changed
        // can find each entry's new row.
        moving_ = persistentIndexList();
        movingEntries_.assign(static_cast<std::size_t>(moving_.size()), ProxyServer{});
        for (qsizetype i = 0; i < moving_.size(); ++i)
            doc_.Store().GetAt(static_cast<std::size_t>(moving_[i].row()),
                               movingEntries_[static_cast<std::size_t>(i)]);
    }
}

void ProxyListModel::Changed(const ListChange& change)
{
    // From another thread the change is only queued; one CatchUp is posted until it runs, however
    // many changes arrive meanwhile.
    if (!OnOwnThread()) {
        const std::lock_guard guard(handOverMutex_);
        handedOver_.push_back(change);
        if (!catchUpPosted_) {
            catchUpPosted_ = true;
            // The queued connection runs CatchUp later, on the model's thread.
            QMetaObject::invokeMethod(this, &ProxyListModel::CatchUp, Qt::QueuedConnection);
        }
        return;
    }
    if (change.kind == ListChange::Kind::Move) {
        // Each persistent index follows its entry to the entry's new row.
        QModelIndexList to;
        to.reserve(moving_.size());
        for (qsizetype i = 0; i < moving_.size(); ++i) {
            std::size_t row = 0;
            const bool found = doc_.Store().Find(movingEntries_[static_cast<std::size_t>(i)], &row);
            // An entry no longer in the store leaves its persistent index invalid.
            to.append(found ? index(static_cast<int>(row), moving_[i].column()) : QModelIndex());
        }
        changePersistentIndexList(moving_, to);
        moving_.clear();
        movingEntries_.clear();
    }
    End(change);
}

void ProxyListModel::CatchUp()
{
    // Under the store's lock: the runs change nothing more while the view hears of it.
    doc_.Store().Read([this](const ProxyList&) {
        std::deque<ListChange> changes;
        {
            const std::lock_guard guard(handOverMutex_);
            // The whole queue is taken and the flag cleared under the mutex, so a change arriving
            // after this posts a fresh CatchUp.
            changes.swap(handedOver_);
            catchUpPosted_ = false;
        }
        // Entries that moved on another thread cannot be followed: persistent indexes keep
        // their rows then.
        for (const ListChange& change : changes) {
            // Each change's begin and end go out back to back, since the store already holds its
            // result; rows_ takes each change's countAfter in turn.
            Begin(change);
            End(change);
        }
    });
}

void ProxyListModel::Begin(const ListChange& change)
{
    const int first = static_cast<int>(change.first);
    // Inclusive row range, e.g. first 5 with count 3 gives rows 5 to 7.
    const int last = static_cast<int>(change.first + change.count) - 1;
    switch (change.kind) {
    case ListChange::Kind::Insert:
        beginInsertRows({}, first, last);
        break;
    case ListChange::Kind::Remove:
        beginRemoveRows({}, first, last);
        break;
    case ListChange::Kind::Move:
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        break;
    case ListChange::Kind::Values:
        // A value change needs no begin signal; End sends dataChanged.
        break;
    case ListChange::Kind::Reset:
        beginResetModel();
        break;
    }
}

void ProxyListModel::End(const ListChange& change)
{
    switch (change.kind) {
    case ListChange::Kind::Insert:
        // rows_ takes the count right after this change, not the store's current count, so
        // replayed changes stay in step.
        rows_ = static_cast<int>(change.countAfter);
        endInsertRows();
        break;
    case ListChange::Kind::Remove:
        rows_ = static_cast<int>(change.countAfter);
        endRemoveRows();
        break;
    case ListChange::Kind::Move:
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        break;
    case ListChange::Kind::Values: {
        const int first = static_cast<int>(change.first);
        // Clipped to rows_. Example: first 8 and count 5 with 10 rows gives rows 8 to 9; a range
        // wholly past the end sends nothing.
        const int last = std::min(static_cast<int>(change.first + change.count), rows_) - 1;
        if (first <= last)
            emit dataChanged(index(first, 0), index(last, AllColumnCount - 1));
        break;
    }
    case ListChange::Kind::Reset:
        rows_ = static_cast<int>(change.countAfter);
        endResetModel();
        break;
    }
}

} // namespace tessival::ui
