#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStringList>
#include <vector>

namespace tessival::ui {

// The job monitor's info list: append-only lines, taken in batches so that hundreds of
// thousands of lines cost one insert notification per batch.
class InfoLineModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoLineModel)

public:
    explicit InfoLineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(std::vector<QString>&& lines);
    const QString& LineAt(int row) const { return lines_[static_cast<std::size_t>(row)]; }

private:
    std::vector<QString> lines_;
    QIcon icon_;
};

} // namespace tessival::ui
