#pragma once

#include <QSortFilterProxyModel>

namespace tessival {
class CTessivalDoc;
}

namespace tessival::ui {

// The proxy list as the filter box narrows it: rows whose address, port, remark, type or status
// contain the filter text, ignoring case, in list order. An empty filter shows every row.
class ProxyFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyFilterModel)

public:
    ProxyFilterModel(CTessivalDoc& doc, QObject* parent = nullptr);

    void SetFilterText(const QString& text);
    const QString& FilterText() const { return text_; }
    bool IsFiltering() const { return !text_.isEmpty(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CTessivalDoc& doc_;
    QString text_;
};

} // namespace tessival::ui
