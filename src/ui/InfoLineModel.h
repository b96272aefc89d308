#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

namespace tessival::ui {

// The job monitor's info list: append-only lines, taken in batches so that hundreds of
// thousands of lines cost one insert notification per batch. Only the newest lines are kept,
// so a long run's log does not grow the process; the count of every line taken stays known.
class InfoLineModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoLineModel)

public:
    static constexpr std::size_t kDefaultKeptLines = 10000;

    explicit InfoLineModel(QObject* parent = nullptr, std::size_t keptLines = kDefaultKeptLines);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(std::vector<QString>&& lines);
    // Drops every line and hands their memory back.
    void Clear();
    const QString& LineAt(int row) const { return lines_[static_cast<std::size_t>(row)]; }
    // Every line ever appended, the dropped ones included.
    std::uint64_t TotalLines() const { return total_; }
    std::size_t KeptLines() const { return keptLines_; }

private:
    std::deque<QString> lines_;
    std::size_t keptLines_;
    std::uint64_t total_ = 0;
    QIcon icon_;
};

} // namespace tessival::ui
