/*
 * Gives table lists a shared command layer. Subclasses supply the command identifiers, the context
 * menu, its keyboard position and OnCommand. This base turns double click, Delete, Insert, Ctrl+C
 * and Shift+F10 into those commands, and disables the items that need a selection while none
 * exists. It also signals whenever rows start or stop being selected, and passes undoable commands
 * to an undo stack when one is set.
 */
#include "ui/widgets/CommandListView.h"

#include "ui/widgets/Mnemonics.h"
#include "ui/widgets/RowTable.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QUndoStack>

namespace tessival::ui {

CommandListView::CommandListView(QWidget* parent)
    : QTableView(parent)
{
    SetUpRowTable(*this);
    // A double click on empty space gives an invalid index and does nothing.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            OnCommand(EditCommandId());
    });
}

std::optional<std::size_t> CommandListView::FirstSelectedRow() const
{
    return ui::FirstSelectedRow(*this);
}

bool CommandListView::HasSelection() const
{
    return selectionModel() != nullptr && selectionModel()->hasSelection();
}

bool CommandListView::NeedsSelection(int id) const
{
    // Copy counts only when the subclass sets an identifier; otherwise an id of 0 would match
    // CopyCommandId's default of 0.
    return id == EditCommandId() || id == DeleteCommandId() || (id != 0 && id == CopyCommandId());
}

void CommandListView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    // A null model leaves no selection model, so nothing is connected.
    if (selectionModel() == nullptr)
        return;
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit SelectionPresenceChanged(HasSelection()); });
    // A reset or removal clears the selection without a selectionChanged for what went.
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { emit SelectionPresenceChanged(HasSelection()); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this] { emit SelectionPresenceChanged(HasSelection()); });
}

void CommandListView::AddCommand(QMenu& menu, int id, const QString& text, const QIcon& icon)
{
    QAction* action = menu.addAction(icon, text);
    action->setData(id);
    // The enabled state is fixed when the item is built. The context menu is rebuilt at each
    // opening, so it matches the selection of that moment.
    action->setEnabled(!NeedsSelection(id) || HasSelection());
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
}

void CommandListView::RunUndoable(std::unique_ptr<QUndoCommand> command)
{
    if (undo_) {
        // The stack takes ownership and calls redo on push, so the command runs once either way.
        undo_->push(command.release());
        return;
    }
    // Without a stack, the command runs once and is destroyed with the unique_ptr, so it cannot be
    // undone.
    command->redo();
}

bool CommandListView::event(QEvent* event)
{
    // The list's own Insert and Delete come before the window's shortcuts for those keys.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing the
        // window's shortcut. Insert is claimed only when the subclass has an add command.
        if (key->modifiers() == Qt::NoModifier &&
            ((key->key() == Qt::Key_Insert && AddCommandId() != 0) ||
             key->key() == Qt::Key_Delete)) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void CommandListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A mouse menu opens at the pointer; a keyboard menu opens where the subclass says.
    const QPoint at =
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : KeyboardMenuPosition();
    QMenu* menu = CreateContextMenu();
    // Deleted on close, because a new menu is created every time.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AssignMnemonics(*menu);
    menu->popup(at);
    event->accept();
}

void CommandListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // Delete runs the delete command whether or not any row is selected.
        OnCommand(DeleteCommandId());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier &&
        AddCommandId() != 0) {
        OnCommand(AddCommandId());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) && CopyCommandId() != 0) {
        OnCommand(CopyCommandId());
        event->accept();
        return;
    }
    // The Menu key arrives as the platform's keyboard context-menu event; Shift+F10 does not.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint at = KeyboardMenuPosition();
        // A keyboard-reason event carrying both local and global positions sends Shift+F10 down
        // the same path as the Menu key.
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, mapFromGlobal(at), at);
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    // Other keys, including Ctrl+C when no copy command is set, keep the table's own handling.
    QTableView::keyPressEvent(event);
}

} // namespace tessival::ui
