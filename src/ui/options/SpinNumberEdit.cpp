/*
 * Implements a spin box that keeps no value of its own. The line edit's text is the value and
 * validate accepts anything; only the step buttons, arrow keys and stepEnabled hold to the range
 * given at construction. OptionSpin takes that range from the option registry.
 */
#include "ui/options/SpinNumberEdit.h"

#include "core/OptionRegistry.h"

#include <QLineEdit>
#include <QStyle>
#include <algorithm>

namespace tessival::ui {

SpinNumberEdit::SpinNumberEdit(std::uint32_t minimum, std::uint32_t maximum, QWidget* parent)
    : QAbstractSpinBox(parent)
    , minimum_(minimum)
    , maximum_(maximum)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setAccelerated(true);
    // As wide as its largest number, not as the row: a form leaves it so.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpinNumberEdit::SetValue(std::uint32_t value)
{
    SetText(QString::number(value));
}

void SpinNumberEdit::SetText(const QString& text)
{
    lineEdit()->setText(text);
}

QSize SpinNumberEdit::sizeHint() const
{
    // Room for the largest value the buttons reach, as a spin box of that range would have.
    QSize hint = QAbstractSpinBox::sizeHint();
    const int digits =
        fontMetrics().horizontalAdvance(QString::number(maximum_) + QLatin1Char('0'));
    hint.setWidth(
        std::max(hint.width(), digits + 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    return hint;
}

QSize SpinNumberEdit::minimumSizeHint() const
{
    return sizeHint();
}

void SpinNumberEdit::stepBy(int steps)
{
    bool isNumber = false;
    // Text that is not a number, such as empty text, steps from the minimum: with range 1..100,
    // one step up from empty gives 2. Working in qint64 keeps from + steps from wrapping at the
    // uint32 bounds before the clamp.
    const qint64 typed = text().trimmed().toLongLong(&isNumber);
    const qint64 from = isNumber ? typed : static_cast<qint64>(minimum_);
    const qint64 stepped = std::clamp<qint64>(from + steps, minimum_, maximum_);
    SetValue(static_cast<std::uint32_t>(stepped));
    selectAll();
}

QValidator::State SpinNumberEdit::validate(QString&, int&) const
{
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled SpinNumberEdit::stepEnabled() const
{
    if (isReadOnly() || !isEnabled())
        return StepNone;
    bool isNumber = false;
    const qint64 typed = text().trimmed().toLongLong(&isNumber);
    // Unparsable text enables both buttons, since either step replaces it with a number in range.
    if (!isNumber)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    // A typed value outside the range enables only the step back toward it: 150 with a maximum of
    // 100 enables Down only.
    if (typed < static_cast<qint64>(maximum_))
        enabled |= StepUpEnabled;
    if (typed > static_cast<qint64>(minimum_))
        enabled |= StepDownEnabled;
    return enabled;
}

SpinNumberEdit* OptionSpin(std::string_view option, QWidget* parent)
{
    const UnsignedRange range = OptionNamed(option).SpinRange();
    return new SpinNumberEdit(range.min, range.max, parent);
}

} // namespace tessival::ui
