#include "ui/SortHeader.h"

#include <QPainter>
#include <QPolygon>

namespace tessival::ui {

SortHeader::SortHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

bool SortHeader::Toggle(int column)
{
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    viewport()->update();
    return ascending_;
}

void SortHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != sortColumn_)
        return;

    // The triangle's size follows the header font, as wide as a blank doubled.
    const int size = std::max(4, fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
    const int right = rect.right() - size;
    const int left = right - size;
    const int middle = (left + right) / 2;
    const int top = rect.center().y() - size / 2;
    const int bottom = top + size;
    QPolygon triangle;
    if (ascending_)
        triangle << QPoint(middle, top) << QPoint(right, bottom) << QPoint(left, bottom);
    else
        triangle << QPoint(left, top) << QPoint(right, top) << QPoint(middle, bottom);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(palette().color(QPalette::Dark));
    painter->setBrush(palette().color(QPalette::Mid));
    painter->drawPolygon(triangle);
    painter->setPen(palette().color(QPalette::Light));
    painter->drawLine(triangle.point(1), triangle.point(2));
    painter->restore();
}

} // namespace tessival::ui
