/*
 * Computes the width a column needs before any rows exist. It takes the larger of the header's own
 * size hint and the widest text the model announces through kWidestTextRole. That text is padded
 * by the style's focus-frame margins and, for tick-box columns, by the indicator and its spacing.
 */
#include "ui/columns/ColumnFit.h"

#include "ui/columns/ColumnRoles.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>

namespace tessival::ui {

int FittedColumnWidth(const QTableView& view, int column)
{
    const QAbstractItemModel* model = view.model();
    if (model == nullptr)
        return 0;
    const QStyle* style = view.style();
    // Each side gets the focus frame's margin plus one pixel, and the cell width below adds this
    // margin on both sides again.
    const int textMargin =
        2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);

    const QHeaderView* header = view.horizontalHeader();
    // A SortHeader's hint holds the triangle's room already.
    const int headerWidth = header->sectionSizeHint(column);

    int textWidth = 0;
    for (const QString& text :
         model->headerData(column, Qt::Horizontal, kWidestTextRole).toStringList())
        textWidth = std::max(textWidth, view.fontMetrics().horizontalAdvance(text));
    // A column that offers no widest-text list keeps textWidth at 0, so it fits its header unless
    // it also carries a tick box.
    int cellWidth = textWidth + 2 * textMargin;
    if (model->headerData(column, Qt::Horizontal, kTickBoxColumnRole).toBool()) {
        cellWidth += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &view) +
                     2 * style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &view);
    }
    return std::max(headerWidth, cellWidth);
}

} // namespace tessival::ui
