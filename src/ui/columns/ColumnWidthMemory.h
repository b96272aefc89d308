#pragma once

#include <QObject>
#include <QString>

class QHeaderView;

namespace tessival::ui {

// Remembers the widths of a header's columns from `firstColumn` on (those no other file keeps)
// by their header text in the program's QSettings under `settingsKey`, and gives them back when
// the columns appear.
class ColumnWidthMemory final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColumnWidthMemory)

public:
    ColumnWidthMemory(QHeaderView& header, int firstColumn, QString settingsKey);

private:
    void Restore();
    void Remember(int column, int width) const;
    QString HeaderText(int column) const;

    QHeaderView& header_;
    int firstColumn_;
    QString settingsKey_;
};

} // namespace tessival::ui
