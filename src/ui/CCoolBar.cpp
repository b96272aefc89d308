/*
 * Sets up a closable, movable, floatable docking bar that can dock on any side, with its caption
 * reused as the status tip.
 */
#include "ui/CCoolBar.h"

namespace tessival::ui {

CCoolBar::CCoolBar(const QString& caption, const QString& objectName, QSize defaultSize,
                   QWidget* parent)
    : QDockWidget(caption, parent)
    , defaultSize_(defaultSize)
{
    // saveState()/restoreState() find the bars by their object names.
    setObjectName(objectName);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setStatusTip(caption);
}

} // namespace tessival::ui
