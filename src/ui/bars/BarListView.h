#pragma once

#include "ui/CommandTarget.h"

#include <QTableView>
#include <cstdint>
#include <functional>
#include <span>

class QMenu;

namespace tessival::ui {

class ListTableModel;

// What the download and scan bars' lists share: full-row multi-selection, column widths kept in
// the settings, the context menu placed at the mouse or (from the keyboard) a third of the way
// into the first selected row, double click to edit, Delete to delete the selected rows.
class BarListView : public QTableView, public CommandTarget {
    Q_OBJECT

public:
    // The widths are read now and written back whenever the user resizes a column.
    BarListView(ListTableModel* model, std::span<std::uint16_t> columnWidths, QWidget* parent);

    // Where the keyboard opens the context menu, in global coordinates.
    QPoint KeyboardMenuPosition() const;
    // The context menu as it would open; the caller owns it.
    virtual QMenu* CreateContextMenu() = 0;

protected:
    ListTableModel* ListModel() const { return model_; }
    // The first selected row, or -1.
    int FirstSelectedRow() const;
    // Deletes the selected rows one by one from the first; stops with `failureMessage` when one
    // cannot be deleted.
    void DeleteSelectedRows(const QString& failureMessage);
    // A menu item that runs OnCommand(id).
    void AddCommand(QMenu& menu, int id, const QString& text, const QIcon& icon = {});

    virtual int EditCommandId() const = 0;
    virtual int DeleteCommandId() const = 0;

    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ListTableModel* model_;
    std::span<std::uint16_t> widths_;
};

} // namespace tessival::ui
