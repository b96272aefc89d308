/*
 * Lets the user show or hide table columns from the header's context menu, and keeps the choice
 * across runs. The constructor hooks the header's menu request and its section count, so
 * RestoreHidden reapplies the saved names whenever columns appear. CreateMenu builds the ticks,
 * SetColumnShown changes one column, and SaveHidden writes the hidden header texts back to
 * QSettings.
 */
#include "ui/widgets/ColumnMenu.h"

#include "ui/widgets/Mnemonics.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>

namespace tessival::ui {

namespace {

constexpr const char* kSettingsGroup = "Hidden Columns";

} // namespace

// The header is the parent, so this object dies with it, and the captured header_ reference stays
// valid for every connection.
ColumnMenu::ColumnMenu(QHeaderView& header, QString settingsKey)
    : QObject(&header)
    , header_(header)
    , settingsKey_(std::move(settingsKey))
{
    header_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&header_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = CreateMenu();
        // A new menu is made for each request and deletes itself on close, so menus do not pile up
        // under the header.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header_.mapToGlobal(at));
    });
    // Columns may come with a model set later, or be added by it.
    connect(&header_, &QHeaderView::sectionCountChanged, this, &ColumnMenu::RestoreHidden);
    RestoreHidden();
}

void ColumnMenu::HideAtFirst(QStringList names)
{
    hiddenAtFirst_ = std::move(names);
    RestoreHidden();
}

QString ColumnMenu::HeaderText(int column) const
{
    if (header_.model() == nullptr)
        return {};
    return header_.model()->headerData(column, header_.orientation(), Qt::DisplayRole).toString();
}

QMenu* ColumnMenu::CreateMenu()
{
    auto* menu = new QMenu(&header_);
    // This count is taken once, before the loop. With one visible column, that column's tick is
    // disabled; hidden columns always stay enabled.
    const int visible = header_.count() - header_.hiddenSectionCount();
    for (int visual = 0; visual < header_.count(); ++visual) {
        // Items follow the visual order the user sees, but each action acts on the logical column.
        const int column = header_.logicalIndex(visual);
        QAction* action = menu->addAction(HeaderText(column));
        action->setCheckable(true);
        action->setChecked(!header_.isSectionHidden(column));
        action->setEnabled(header_.isSectionHidden(column) || visible > 1);
        action->setData(column);
        connect(action, &QAction::toggled, this,
                [this, column](bool shown) { SetColumnShown(column, shown); });
    }
    AssignMnemonics(*menu);
    return menu;
}

void ColumnMenu::SetColumnShown(int column, bool shown)
{
    // The last visible column is kept even when this is called directly. For example, with 4
    // columns and 3 hidden, a request to hide the fourth is ignored.
    if (!shown && header_.count() - header_.hiddenSectionCount() <= 1)
        return;
    header_.setSectionHidden(column, !shown);
    // A column hidden before it was ever sized may come back with width 0, so it gets the header's
    // default width instead.
    if (shown && header_.sectionSize(column) == 0)
        header_.resizeSection(column, header_.defaultSectionSize());
    SaveHidden();
}

void ColumnMenu::RestoreHidden()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    // Once any list has been saved, even an empty one, it wins; hiddenAtFirst_ applies only before
    // the first save.
    const QStringList hidden = settings.contains(settingsKey_)
                                   ? settings.value(settingsKey_).toStringList()
                                   : hiddenAtFirst_;
    for (int column = 0; column < header_.count(); ++column) {
        const bool hide = hidden.contains(HeaderText(column));
        // Only sections whose state differs are changed, so the frequent calls on section count
        // changes leave unchanged columns alone.
        if (header_.isSectionHidden(column) != hide)
            header_.setSectionHidden(column, hide);
    }
    // Never a list without a column, whatever the settings say.
    if (header_.count() > 0 && header_.hiddenSectionCount() == header_.count())
        header_.setSectionHidden(header_.logicalIndex(0), false);
}

void ColumnMenu::SaveHidden() const
{
    QStringList hidden;
    for (int column = 0; column < header_.count(); ++column) {
        // Columns are recorded by header text, so two columns with the same text share one hidden
        // state.
        if (header_.isSectionHidden(column))
            hidden.append(HeaderText(column));
    }
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    // Kept even when empty: every column shown is a choice, not the first start.
    settings.setValue(settingsKey_, hidden);
}

} // namespace tessival::ui
