#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QHeaderView;
class QMenu;

namespace tessival::ui {

// The header's context menu: one tick per column of the model, whatever columns it has, to show
// or hide it. The last visible column cannot be hidden. Hidden columns are remembered by their
// header text in the program's QSettings under `settingsKey`, so a column that moves or is
// added later keeps its own state.
class ColumnMenu final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColumnMenu)

public:
    ColumnMenu(QHeaderView& header, QString settingsKey);

    // Until the user has chosen which columns to see, those named are hidden.
    void HideAtFirst(QStringList names);

    // The menu as it would open, a child of the header.
    QMenu* CreateMenu();
    void SetColumnShown(int column, bool shown);

private:
    void RestoreHidden();
    void SaveHidden() const;
    QString HeaderText(int column) const;

    QHeaderView& header_;
    QString settingsKey_;
    QStringList hiddenAtFirst_;
};

} // namespace tessival::ui
