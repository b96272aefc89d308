#pragma once

#include "core/CheckResource.h"

#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace tessival::ui {

// The Check page's copy of the check resources: "Verify URL" with the tick, "Verify String".
class CheckResourceModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckResourceModel)

public:
    enum Column { VerifyUrl, VerifyString, ColumnCount };

    explicit CheckResourceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // A ticked row passes through the exclusive rule as if the user had ticked it.
    void Append(const CheckResource& resource);
    void SetTexts(int row, const std::string& url, const std::string& verifyString);
    bool RemoveResource(int row);
    bool SetTicked(int row, bool ticked);

    const std::vector<CheckResource>& Resources() const { return rows_; }

private:
    std::vector<CheckResource> rows_;
};

} // namespace tessival::ui
