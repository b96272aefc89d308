#pragma once

#include <QString>

namespace tessival::ui {

// The status bar's count: "1,234 proxies", or "12 of 1,234 proxies shown" while a filter hides
// some.
QString RowCountText(int shown, int total);

} // namespace tessival::ui
