/*
 * Provides a table view that drives a list through command identifiers. Double-clicking a valid
 * row runs the identifier from EditCommandId, and a bare Delete key runs the one from
 * DeleteCommandId, both through OnCommand. The context menu comes from CreateContextMenu.
 * AddCommand adds a menu entry that calls OnCommand with its identifier.
 */
#include "ui/CommandListView.h"

#include "ui/RowTable.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace tessival::ui {

CommandListView::CommandListView(QWidget* parent)
    : QTableView(parent)
{
    SetUpRowTable(*this);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            OnCommand(EditCommandId());
    });
}

std::optional<std::size_t> CommandListView::FirstSelectedRow() const
{
    return ui::FirstSelectedRow(*this);
}

void CommandListView::AddCommand(QMenu& menu, int id, const QString& text, const QIcon& icon)
{
    QAction* action = menu.addAction(icon, text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
}

void CommandListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A mouse request opens the menu at the pointer. A keyboard request, such as the Menu key,
    // opens it at KeyboardMenuPosition instead.
    const QPoint at =
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : KeyboardMenuPosition();
    QMenu* menu = CreateContextMenu();
    // popup returns at once and nothing else keeps the menu, so WA_DeleteOnClose frees it when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    event->accept();
}

void CommandListView::keyPressEvent(QKeyEvent* event)
{
    // Only Delete with no modifier runs the delete command. Combinations such as Shift+Delete fall
    // through to the base view.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        OnCommand(DeleteCommandId());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace tessival::ui
