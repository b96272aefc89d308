#pragma once

class QTableView;

namespace tessival::ui {

// The width a column needs to show its header (with room for a sort triangle) and its widest
// expected text (with the tick box and icon its cells carry) without cutting either.
int FittedColumnWidth(const QTableView& view, int column);

} // namespace tessival::ui
