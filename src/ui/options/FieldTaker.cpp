/*
 * Reads dialog fields into option values one after another for a page. The first refused field
 * sets failed_ and shows one message; every later call on the same taker then leaves its value
 * untouched, so the user sees only the first problem.
 */
#include "ui/options/FieldTaker.h"

#include "core/FieldChecks.h"
#include "core/OptionRegistry.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/UiHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <charconv>

namespace tessival::ui {

void FieldTaker::Number(const QString& text, std::uint32_t& value, std::uint32_t min,
                        std::uint32_t max)
{
    if (failed_)
        return;
    const std::string typed = FromQ(text.trimmed());
    std::uint32_t parsed = 0;
    const auto refusal = ParseUnsignedField(typed, min, max, parsed);
    if (!refusal) {
        value = parsed;
        return;
    }
    failed_ = true;
    ShowMessage(page_, ToQ(*refusal));
    // After a refusal, a typed whole number that fits in 32 bits is still stored: with a range of
    // 1 to 100, "500" is refused and value becomes 500, while "abc" leaves value as it was.
    std::uint32_t outOfRange = 0;
    const auto result = std::from_chars(typed.data(), typed.data() + typed.size(), outOfRange);
    if (!typed.empty() && result.ec == std::errc() && result.ptr == typed.data() + typed.size())
        value = outOfRange;
}

void FieldTaker::Number(const QString& text, std::uint32_t& value, std::string_view option)
{
    const OptionSpec& spec = OptionNamed(option);
    // The option's own range is used only when its spec says the dialog checks it; otherwise the
    // overload's default bounds apply.
    if (spec.DialogChecksRange())
        Number(text, value, spec.range.min, spec.range.max);
    else
        Number(text, value);
}

void FieldTaker::Flag(const QCheckBox* box, std::int32_t& value)
{
    if (!failed_)
        value = box->isChecked() ? 1 : 0;
}

void FieldTaker::Choice(const QComboBox* box, std::uint32_t& value)
{
    // currentIndex is -1 when nothing is chosen; value is then kept.
    if (!failed_ && box->currentIndex() >= 0)
        value = static_cast<std::uint32_t>(box->currentIndex());
}

void FieldTaker::Text(const QString& text, std::string& value)
{
    // Unlike CheckedText and Number, the text is taken untrimmed.
    if (!failed_)
        value = FromQ(text);
}

void FieldTaker::CheckedText(
    const QString& text, std::string& value,
    const std::function<std::optional<std::string>(std::string_view)>& rule)
{
    if (failed_)
        return;
    const std::string typed = FromQ(text.trimmed());
    if (const auto refusal = rule(typed)) {
        failed_ = true;
        ShowMessage(page_, ToQ(*refusal));
        return;
    }
    // Only the trimmed text that passed the rule is stored.
    value = typed;
}

void FieldTaker::Address(Ipv4Edit& edit, std::uint32_t& value)
{
    if (failed_)
        return;
    if (edit.ConfirmValid())
        value = edit.Address();
    else
        failed_ = true;
}

void FieldTaker::Seconds(const QString& text, std::uint32_t& ms)
{
    // Edited in whole seconds and stored back in milliseconds: typing "3" gives 3000 ms. On a
    // refusal, `ms` is still rewritten from whatever Number left in `seconds`.
    std::uint32_t seconds = MsToSeconds(ms);
    Number(text, seconds);
    ms = SecondsToMs(seconds);
}

std::uint32_t SecondsToMs(std::uint32_t seconds)
{
    // Clamped to the largest 32-bit value: 5,000,000 s is 5,000,000,000 ms, above 4,294,967,295,
    // so the result is 4,294,967,295.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{seconds} * 1000, 0xFFFFFFFFu));
}

} // namespace tessival::ui
