/*
 * Keeps docked bars from crowding the main window. A filter object, owned by the window, watches
 * the window's resize and show events. After such an event it shrinks every visible docked bar
 * that is taller than a quarter of the window's height (top and bottom areas) or wider than a
 * quarter of its width (side areas). Events are merged into one zero-delay timer pass, which runs
 * after the layout has placed the docks.
 */
#include "ui/DockYield.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace tessival::ui {

namespace {

// For example, in a window 800 px high, a bottom dock 300 px tall is cut to 200 px, while one 150
// px tall is left alone.
constexpr int kDockShareDivisor = 4;

class DockYield final : public QObject {
public:
    explicit DockYield(QMainWindow& window)
        : QObject(&window)
        , window_(window)
    {
        // Being the window's child, the filter is deleted with the window, so no removal call is
        // needed.
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After the layout has placed the docks for the new size: one pass however many events.
        if (watched == &window_ && !pending_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            // `pending_` makes the many resize events of a drag queue only one pass until that
            // pass runs.
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                Yield();
            });
        }
        // Returns false so the window still handles its own resize and show events.
        return false;
    }

private:
    void Yield()
    {
        QList<QDockWidget*> rows;
        QList<int> heights;
        QList<QDockWidget*> columns;
        QList<int> widths;
        const int maxHeight = window_.height() / kDockShareDivisor;
        const int maxWidth = window_.width() / kDockShareDivisor;
        // Only the window's direct children are considered; floating and hidden docks are skipped.
        for (QDockWidget* dock : window_.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
            if (dock->isFloating() || dock->isHidden())
                continue;
            const Qt::DockWidgetArea area = window_.dockWidgetArea(dock);
            const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
            // Each oversized dock is paired with the cap. All rows are then resized in one
            // vertical call and all columns in one horizontal call.
            if (across && dock->height() > maxHeight) {
                rows << dock;
                heights << maxHeight;
            } else if (!across && area != Qt::NoDockWidgetArea && dock->width() > maxWidth) {
                columns << dock;
                widths << maxWidth;
            }
        }
        if (!rows.isEmpty())
            window_.resizeDocks(rows, heights, Qt::Vertical);
        if (!columns.isEmpty())
            window_.resizeDocks(columns, widths, Qt::Horizontal);
    }

    QMainWindow& window_;
    bool pending_ = false;
};

} // namespace

void MakeDocksYield(QMainWindow& window)
{
    // The object is not deleted here because the window, as its parent, owns it.
    new DockYield(window);
}

} // namespace tessival::ui
