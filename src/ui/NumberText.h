#pragma once

#include <QString>
#include <cstdint>

namespace tessival::ui {

// A count with the user's digit grouping ("1,234"); the C locale, which has none, groups as
// English does.
QString GroupedNumber(std::uint64_t value);

} // namespace tessival::ui
