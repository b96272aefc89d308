#include "ui/BarToggles.h"

#include "ui/CommandActions.h"

#include <QAction>
#include <QDockWidget>
#include <QToolBar>

namespace tessival::ui {

BarToggles::BarToggles(QObject* context, const CommandActions& actions)
    : context_(context)
    , actions_(actions)
{
}

void BarToggles::Add(int id, QWidget* bar)
{
    bars_.emplace_back(id, bar);
    // Docking bars and toolbars can also be closed from their own frames or context menus; a
    // status bar is shown and hidden only here.
    const auto follow = [this, id, bar] { SyncCheck(id, bar); };
    if (auto* dock = qobject_cast<QDockWidget*>(bar))
        QObject::connect(dock, &QDockWidget::visibilityChanged, context_, follow);
    else if (auto* toolBar = qobject_cast<QToolBar*>(bar))
        QObject::connect(toolBar, &QToolBar::visibilityChanged, context_, follow);
}

bool BarToggles::Toggle(int id)
{
    for (const auto& [toggleId, bar] : bars_) {
        if (toggleId == id) {
            bar->setVisible(bar->isHidden());
            SyncCheck(id, bar);
            return true;
        }
    }
    return false;
}

void BarToggles::SyncChecks()
{
    for (const auto& [id, bar] : bars_)
        SyncCheck(id, bar);
}

void BarToggles::SyncCheck(int id, const QWidget* bar)
{
    actions_.Action(id)->setChecked(!bar->isHidden());
}

} // namespace tessival::ui
