#pragma once

#include "core/ProxyStore.h"
#include "history/HistorySnapshot.h"
#include "store/FactSnapshot.h"
#include "store/TypeMarks.h"

#include <QAbstractTableModel>
#include <deque>
#include <mutex>

namespace tessival {
class CTessivalDoc;
}

namespace tessival::ui {

// The proxy list as a table: row i is entry i of the document's list. The model keeps no copy
// of the entries and reads them from the store; it turns the store's announcements into the
// begin/end calls of a model. Changes made on the model's own thread are told to the view as
// they happen; changes made on a run's thread are handed over through the event loop, in order,
// each with the length the list had after it, so the view's row count always follows the list.
// The columns after the settings file's show what the checks learnt, from a snapshot of the
// database read once per list and per check run, never per cell.
class ProxyListModel final : public QAbstractTableModel, public ProxyStoreObserver {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyListModel)

public:
    // ColumnCount: the columns whose widths the settings file keeps; the facts come after.
    enum Column {
        Type = 0,
        Address,
        Port,
        User,
        Password,
        Result,
        Remark,
        ColumnCount,
        Reason = ColumnCount,
        Anonymity,
        ExitAddress,
        Country,
        LastChecked,
        SuccessRate,
        MedianTime,
        LastWorking,
        ConsecutiveFailures,
        AllColumnCount
    };

    explicit ProxyListModel(CTessivalDoc& doc, QObject* parent = nullptr);
    ~ProxyListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ProxyStoreObserver
    void AboutToChange(const ListChange& change) override;
    void Changed(const ListChange& change) override;

    // Replaces the facts shown, and repaints their columns.
    void SetFacts(FactSnapshot facts);
    const FactSnapshot& Facts() const { return facts_; }
    // Replaces the history numbers shown, and repaints their columns.
    void SetHistory(HistorySnapshot history);
    const HistorySnapshot& History() const { return history_; }
    // Replaces the entries marked "type unknown" (told in the Reason column), and repaints.
    void SetTypeMarks(TypeMarkSnapshot marks);
    // What a column after the settings file's shows for `entry`.
    std::string FactText(const ProxyServer& entry, int column) const;
    // The same column as a text whose order is the column's sort order (numbers padded).
    std::string SortText(const ProxyServer& entry, int column) const;

    // What the password column shows instead of the password.
    static QString MaskedPassword();
    // Numbers right-aligned, the remark centred, the rest left.
    static QVariant ColumnAlignment(int column);
    // The Time (s) / Status text's colour: working, failing, not checked yet.
    static QVariant StatusColour(ProxyStatus status);
    // The longest texts a column shows for any entry, or a typical one where there is no bound.
    static QStringList WidestTexts(int column);

private:
    bool OnOwnThread() const;
    void Begin(const ListChange& change);
    void End(const ListChange& change);
    // Tells the view what the runs' threads changed since it last heard.
    void CatchUp();

    CTessivalDoc& doc_;
    FactSnapshot facts_;
    HistorySnapshot history_;
    TypeMarkSnapshot typeMarks_;
    int rows_ = 0; // rows the view has been told about
    // Entries under the view's persistent indexes while a sort is told: found again after it.
    QModelIndexList moving_;
    std::vector<ProxyServer> movingEntries_;
    std::mutex handOverMutex_; // runs' threads queue, the model's thread takes
    std::deque<ListChange> handedOver_;
    bool catchUpPosted_ = false;
};

} // namespace tessival::ui
