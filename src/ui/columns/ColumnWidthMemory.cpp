/*
 * Keeps column widths in QSettings, in a group per settingsKey under "Column Widths", keyed by
 * each column's header text. The constructor gives saved widths back at once and again whenever
 * the section count changes, and every resize is written back. The object is a child of the
 * header, so it is deleted with it.
 */
#include "ui/columns/ColumnWidthMemory.h"

#include <QHeaderView>
#include <QSettings>

namespace tessival::ui {

namespace {

constexpr const char* kSettingsGroup = "Column Widths";

} // namespace

ColumnWidthMemory::ColumnWidthMemory(QHeaderView& header, int firstColumn, QString settingsKey)
    : QObject(&header)
    , header_(header)
    , firstColumn_(firstColumn)
    , settingsKey_(std::move(settingsKey))
{
    Restore();
    // Columns that appear later, when the model gains sections, get their saved widths once they
    // exist.
    connect(&header_, &QHeaderView::sectionCountChanged, this, &ColumnWidthMemory::Restore);
    connect(&header_, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { Remember(column, width); });
}

QString ColumnWidthMemory::HeaderText(int column) const
{
    if (header_.model() == nullptr)
        return {};
    return header_.model()->headerData(column, header_.orientation(), Qt::DisplayRole).toString();
}

void ColumnWidthMemory::Restore()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    settings.beginGroup(settingsKey_);
    for (int column = firstColumn_; column < header_.count(); ++column) {
        // A missing key reads as 0 and leaves the column at its current width. Because keys are
        // header texts, a column whose header text changes starts without a saved width.
        const int width = settings.value(HeaderText(column), 0).toInt();
        if (width > 0)
            header_.resizeSection(column, width);
    }
}

void ColumnWidthMemory::Remember(int column, int width) const
{
    // A hidden column reports width 0: it keeps the width it had.
    if (column < firstColumn_ || width <= 0)
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    settings.beginGroup(settingsKey_);
    settings.setValue(HeaderText(column), width);
}

} // namespace tessival::ui
