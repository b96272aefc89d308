#pragma once

#include "core/ListObserver.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <string>

namespace tessival::ui {

// A table over one of the bars' core lists. The lists tell their observer after a change, so
// the model keeps its own row count and brackets each change for the views; removals made
// through RemoveListRow are announced before they happen.
class ListTableModel : public QAbstractTableModel, public ListObserver {
    Q_OBJECT

public:
    ListTableModel(QStringList headings, int centredColumn, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    bool RemoveListRow(int row);
    // What puts a row back where it was, taken before the row is removed (an undone delete).
    using RowRestorer = std::function<bool(std::size_t row)>;
    virtual RowRestorer KeepRow(std::size_t row) = 0;

    void RowsReset() override;
    void RowAppended(std::size_t row) override;
    void RowChanged(std::size_t row) override;
    void RowRemoved(std::size_t row) override;

protected:
    // Call from the constructor once the list is attached.
    void SyncCount();
    virtual std::size_t ListCount() const = 0;
    virtual std::string CellText(std::size_t row, int column) const = 0;
    virtual bool RemoveFromList(std::size_t row) = 0;

private:
    QStringList headings_;
    int centredColumn_;
    int count_ = 0;
    bool removing_ = false;
};

} // namespace tessival::ui
