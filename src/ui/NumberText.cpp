/*
 * Formats a count with group separators, turning grouping on even when the locale's options omit
 * it.
 */
#include "ui/NumberText.h"

#include <QLocale>

namespace tessival::ui {

QString GroupedNumber(std::uint64_t value)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qulonglong>(value));
}

} // namespace tessival::ui
