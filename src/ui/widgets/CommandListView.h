#pragma once

#include "ui/widgets/CommandTarget.h"

#include <QTableView>
#include <cstddef>
#include <memory>
#include <optional>

class QMenu;
class QUndoCommand;
class QUndoStack;

namespace tessival::ui {

// A list whose context menu, Delete key and double click run its own commands: the proxy list
// view and the bars' lists. Rows are laid out and selected as SetUpRowTable says.
class CommandListView : public QTableView, public CommandTarget {
    Q_OBJECT

public:
    explicit CommandListView(QWidget* parent);

    // The context menu as it would open, a child of the list.
    virtual QMenu* CreateContextMenu() = 0;
    // Where the keyboard opens the context menu, in global coordinates.
    virtual QPoint KeyboardMenuPosition() const = 0;
    // Rows of the list behind the view (a filter may show fewer, in the same order).
    virtual std::optional<std::size_t> FirstSelectedRow() const;
    bool HasSelection() const;
    // Where its deletes go to be undone; without one they are final.
    void SetUndoStack(QUndoStack* stack) { undo_ = stack; }

signals:
    // Whether any row is selected, after each change of the selection.
    void SelectionPresenceChanged(bool anySelected);

protected:
    virtual int EditCommandId() const = 0;
    virtual int DeleteCommandId() const = 0;
    // What Insert runs; 0 leaves the key to the window.
    virtual int AddCommandId() const { return 0; }
    // Commands that act on selected rows; their items are disabled while none is selected.
    virtual bool NeedsSelection(int id) const;
    // What Ctrl+C runs; 0 leaves the key to the table.
    virtual int CopyCommandId() const { return 0; }
    // A menu item that runs OnCommand(id).
    void AddCommand(QMenu& menu, int id, const QString& text, const QIcon& icon = {});
    void setModel(QAbstractItemModel* model) override;
    // Done through the undo stack when there is one, else done at once.
    void RunUndoable(std::unique_ptr<QUndoCommand> command);

    bool event(QEvent* event) override;

    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QUndoStack* undo_ = nullptr;
};

} // namespace tessival::ui
