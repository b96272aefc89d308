#pragma once

#include <cstddef>
#include <optional>

class QAbstractItemView;
class QTableView;

namespace tessival::ui {

// How the program's lists look and select: whole rows, several at once, not edited in place,
// no grid and no row numbers, each row one line of text high; Tab leaves the list.
void SetUpRowTable(QTableView& view);

// The lowest-numbered selected row.
std::optional<std::size_t> FirstSelectedRow(const QAbstractItemView& view);

} // namespace tessival::ui
