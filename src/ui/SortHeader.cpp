/*
 * Extends the horizontal header to draw a sort triangle on the sorted section. Every section's
 * size hint is widened by `IndicatorRoom()`. The sorted section is painted by hand: frame over its
 * full width, label in a narrower rectangle, then the triangle.
 */
#include "ui/SortHeader.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionHeader>

namespace tessival::ui {

SortHeader::SortHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

bool SortHeader::Toggle(int column)
{
    // For example, clicking column 2 twice gives ascending and then descending; clicking column 3
    // afterwards starts ascending again.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    viewport()->update();
    return ascending_;
}

int SortHeader::IndicatorSize() const
{
    // As wide as a blank of the header's font doubled.
    return std::max(4, fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
}

int SortHeader::IndicatorRoom() const
{
    return 2 * IndicatorSize();
}

QSize SortHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Adding the room here, for every section, keeps columns from resizing when the sort indicator
    // moves between them.
    size.rwidth() += IndicatorRoom();
    return size;
}

void SortHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (logicalIndex != sortColumn_) {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        return;
    }

    // The frame over the whole section, the label in what the triangle leaves free (elided
    // there by the style when it does not fit).
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    // The label gets the rectangle minus the indicator's room, so the triangle never overlaps the
    // text.
    option.rect = rect.adjusted(0, 0, -IndicatorRoom(), 0);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    painter->restore();

    const int size = IndicatorSize();
    // For example, with size 8 and a right edge at 100, the triangle spans x 88 to 96 with its
    // point at 92.
    const int right = rect.right() - size / 2;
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
    // The edge from the second to the third point is the base when ascending and the right side
    // when descending; it is drawn in the light colour over the dark outline.
    painter->drawLine(triangle.point(1), triangle.point(2));
    painter->restore();
}

} // namespace tessival::ui
