/*
 * Formats run progress as text. RunSummaryText picks one sentence per RunKind, and BarText shows a
 * value against its total with a percentage. RateText derives the pace and the time left from a
 * RunPace. The helpers render seconds to one decimal, a zero count as "none", and durations as
 * m:ss or h:mm:ss.
 */
#include "ui/runs/RunSummary.h"

#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>

namespace tessival::ui {

namespace {

QString Seconds(double seconds)
{
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
}

QString CountOrNone(std::uint64_t count)
{
    return count == 0 ? QStringLiteral("none") : GroupedNumber(count);
}

QString Duration(double seconds)
{
    // Rounds to whole seconds first: 3725.4 gives 1 hour, 2 minutes and 5 seconds, shown as
    // 1:02:05, while 65 shows as 1:05.
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    const std::uint64_t hours = whole / 3600;
    const std::uint64_t minutes = whole / 60 % 60;
    const std::uint64_t rest = whole % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace

QString RunSummaryText(const RunSummary& run)
{
    QString text;
    // Download counts are in steps, so they are divided by stepsPerItem, which is held at 1 or
    // more. For example, 30 of 60 steps at 3 per item read as 10 of 20 pages.
    const std::uint64_t steps = std::max<std::uint32_t>(run.stepsPerItem, 1);
    switch (run.kind) {
    case RunKind::Check:
        text =
            QStringLiteral("Checked %1: %2 working in %3")
                .arg(GroupedNumber(run.completed), CountOrNone(run.success), Seconds(run.seconds));
        break;
    case RunKind::Scan:
        text = QStringLiteral("Scan: %1 addresses, %2 accepted")
                   .arg(GroupedNumber(run.completed), CountOrNone(run.success));
        if (run.success > 0)
            text += QStringLiteral(" in %1").arg(Seconds(run.seconds));
        break;
    case RunKind::Download:
        text = QStringLiteral("Download: %1 of %2 pages read in %3")
                   .arg(GroupedNumber(run.success / steps), GroupedNumber(run.total / steps),
                        Seconds(run.seconds));
        break;
    case RunKind::Other:
        text = QStringLiteral("%1: %2 of %3 done in %4")
                   .arg(QString::fromStdString(run.title), GroupedNumber(run.completed),
                        GroupedNumber(run.total), Seconds(run.seconds));
        break;
    }
    // A stop is shown only when it cut the run short; a stop after the last item reads as a normal
    // finish.
    if (run.stopped && run.completed < run.total)
        text += QStringLiteral(" (stopped)");
    return text;
}

QString BarText(std::uint64_t value, std::uint64_t total)
{
    // The percentage is rounded down: 1,234 of 5,000 gives 24.
    const std::uint64_t percent = total == 0 ? 0 : value * 100 / total;
    return QStringLiteral("%1 / %2 (%3%)")
        .arg(GroupedNumber(value), GroupedNumber(total))
        .arg(percent);
}

QString RateText(const RunPace& pace)
{
    if (pace.seconds < 0.5 || pace.total == 0)
        return {};
    const std::uint64_t remaining = pace.total - std::min(pace.completed, pace.total);
    // pending is how long the newest item may still run: an item started at 10 s with a 5 s bound
    // leaves 3 s at 12 s.
    const double pending =
        pace.itemBound > 0 ? std::max(0.0, pace.lastStartAt + pace.itemBound - pace.seconds) : 0.0;
    if (pace.completed == 0) {
        // No pace yet; only a run whose items are all in flight has a known end.
        if (remaining <= pace.inFlight && pending > 0)
            return QStringLiteral("about %1 left").arg(Duration(pending));
        return {};
    }
    // The estimate is the remaining count at the average pace, but never less than pending. For
    // example, 50 done in 5 s is 10/s, so 20 left gives 2 s unless pending is longer.
    const double rate = static_cast<double>(pace.completed) / pace.seconds;
    const QString perSecond = rate < 10
                                  ? QString::number(rate, 'f', 1)
                                  : GroupedNumber(static_cast<std::uint64_t>(std::llround(rate)));
    QString text = QStringLiteral("%1 items/s").arg(perSecond);
    if (remaining > 0)
        text += QStringLiteral(", about %1 left")
                    .arg(Duration(std::max(static_cast<double>(remaining) / rate, pending)));
    return text;
}

} // namespace tessival::ui
