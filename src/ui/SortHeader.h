#pragma once

#include <QHeaderView>

namespace tessival::ui {

// The column header of the proxy list view. It remembers the sorted column and direction and
// marks the sorted column with a triangle at its right end, pointing up for ascending. The
// triangle has a place of its own beside the label, so it never covers the header's text.
class SortHeader final : public QHeaderView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SortHeader)

public:
    explicit SortHeader(QWidget* parent = nullptr);

    // A click on column c: the opposite direction when c is already sorted, else ascending.
    // Returns whether the new direction is ascending.
    bool Toggle(int column);

    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }

    // The room the triangle takes at a section's right end, margin included.
    int IndicatorRoom() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    int IndicatorSize() const;

    int sortColumn_ = -1;
    bool ascending_ = true;
};

} // namespace tessival::ui
