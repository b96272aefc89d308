#pragma once

#include <Qt>

namespace tessival::ui {

// Asked of a model's horizontal header, so that a list can be laid out to fit before it holds
// any rows: the widest texts (a string list) the column is expected to hold (columns without one
// fit their header), and whether its cells carry a tick box.
inline constexpr int kWidestTextRole = Qt::UserRole + 40;
inline constexpr int kTickBoxColumnRole = Qt::UserRole + 41;

} // namespace tessival::ui
