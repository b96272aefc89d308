/*
 * Builds the status bar count from GroupedNumber texts. When shown equals total, only the total
 * part is returned, and a total of exactly 1 reads "1 proxy".
 */
#include "ui/filter/RowCountText.h"

#include "ui/NumberText.h"

namespace tessival::ui {

QString RowCountText(int shown, int total)
{
    const QString all =
        total == 1
            ? QStringLiteral("1 proxy")
            : QStringLiteral("%1 proxies").arg(GroupedNumber(static_cast<std::uint64_t>(total)));
    if (shown == total)
        return all;
    return QStringLiteral("%1 of %2 shown")
        .arg(GroupedNumber(static_cast<std::uint64_t>(shown)), all);
}

} // namespace tessival::ui
