/*
 * Shows, for the proxy server selected in the list view, a line of numbers and a scatter chart of
 * its kept checks, read from the data folder's store database. InstallHistoryPanel ties the view's
 * selection signals to ShowEntry, which keeps the entry and calls Refresh. Refresh reads the
 * database only while the dock is visible; the visibilityChanged hook calls it again when the dock
 * opens, so a selection made while it was hidden is shown then. Plot fills the working and failed
 * series and keeps one text per failure by x, so the hover tooltip can find the nearest. The
 * database is opened on first need and kept for the panel's life.
 */
#include "ui/history/HistoryPanel.h"

#include "core/TessivalDoc.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "ui/CTessivalView.h"
#include "ui/widgets/UiHooks.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace tessival::ui {

namespace {

QString NumbersOf(const ProxyServer& entry, const std::vector<HistoryCheck>& checks)
{
    const QString name = QString::fromStdString(AddressPortTypeText(entry));
    if (checks.empty())
        return QStringLiteral("%1: No checks yet").arg(name);
    // Plot treats the front of `checks` as the earliest check, so the reversed copy hands
    // Summarize the checks newest first.
    const HistorySummary summary =
        Summarize(std::vector<HistoryCheck>(checks.rbegin(), checks.rend()));
    QString text = QStringLiteral("%1: working %2")
                       .arg(name, QString::fromStdString(SuccessRateText(summary)));
    // A median and a last working time exist only when at least one check worked.
    if (summary.successes > 0) {
        char median[32];
        std::snprintf(median, sizeof median, "%.1f", summary.medianSeconds);
        // Every time here and on the chart is UTC; the chart's time axis says so.
        text += QStringLiteral(", median %1 s, last working %2")
                    .arg(QString::fromLatin1(median),
                         QString::fromStdString(LastCheckedText(summary.lastWorking)));
    }
    // Shown even when it is 0.
    text += QStringLiteral(", consecutive failures %1").arg(summary.consecutiveFailures);
    return text;
}

} // namespace

HistoryPanel::HistoryPanel(std::filesystem::path home, QWidget* parent)
    : QDockWidget(QStringLiteral("History"), parent)
    , home_(std::move(home))
{
    setObjectName(QStringLiteral("historyPanel"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    numbers_ = new QLabel(QStringLiteral("Select a proxy server to see its checks."), body);
    numbers_->setObjectName(QStringLiteral("historyNumbers"));
    numbers_->setWordWrap(true);
    clear_ = new QPushButton(QStringLiteral("Clear History"), body);
    // Stays disabled until Refresh finds at least one check for the shown entry.
    clear_->setEnabled(false);
    auto* top = new QHBoxLayout();
    top->addWidget(numbers_, 1);
    top->addWidget(clear_);
    layout->addLayout(top);
    connect(clear_, &QPushButton::clicked, this, &HistoryPanel::ClearShown);

    // Made without a parent; the QChartView below takes ownership of it, and the series and axes
    // are children of the chart.
    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignBottom);
    working_ = new QScatterSeries(chart_);
    working_->setName(QStringLiteral("Working (s)"));
    working_->setMarkerSize(8);
    failures_ = new QScatterSeries(chart_);
    failures_->setName(QStringLiteral("Failed"));
    failures_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    failures_->setMarkerSize(8);
    // Failures are red squares at y = 0, so they sit on the time axis under the working points.
    failures_->setColor(Qt::red);
    chart_->addSeries(working_);
    chart_->addSeries(failures_);
    // Few, small labels: the dock opens narrow, and cut labels say nothing.
    chart_->setMargins(QMargins(2, 2, 2, 2));
    QFont small = chart_->font();
    // Shrinks the font to 85% with a floor of 6 points: a 9-point font becomes 7.65, a 6-point
    // font becomes 6 rather than 5.1.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    auto* time = new QDateTimeAxis(chart_);
    time->setFormat(QStringLiteral("MM-dd hh:mm"));
    time->setTitleText(QStringLiteral("UTC"));
    time->setTickCount(3);
    auto* seconds = new QValueAxis(chart_);
    seconds->setTitleText(QStringLiteral("s"));
    seconds->setTickCount(3);
    seconds->setLabelFormat(QStringLiteral("%.1f"));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(time), static_cast<QAbstractAxis*>(seconds)}) {
        axis->setLabelsFont(small);
        axis->setTitleFont(small);
    }
    chart_->legend()->setFont(small);
    // A failed check tells its reason under the pointer.
    connect(failures_, &QScatterSeries::hovered, this, [this](const QPointF& point, bool state) {
        // Qt emits hovered with `state` false when the pointer leaves a point.
        if (!state) {
            QToolTip::hideText();
            return;
        }
        // Only x identifies the point; FailureReasonAt finds the stored failure whose x is
        // nearest.
        QToolTip::showText(QCursor::pos(), FailureReasonAt(point.x()));
    });
    // The axes are added to the chart before the series attach to them; both series share the same
    // two axes.
    chart_->addAxis(time, Qt::AlignBottom);
    chart_->addAxis(seconds, Qt::AlignLeft);
    for (QScatterSeries* series : {working_, failures_}) {
        series->attachAxis(time);
        series->attachAxis(seconds);
    }
    auto* chartView = new QChartView(chart_, body);
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(320, 180);
    layout->addWidget(chartView);
    setWidget(body);

    // Opened (again): what was selected meanwhile is shown now.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            Refresh();
    });
}

HistoryPanel::~HistoryPanel() = default;

// Returns nullptr when the folder has no database file, when OpenStore fails (its note is dropped)
// or when the history tables cannot be made; the failed cases leave store_ empty, so the next call
// tries again.
StoreDatabase* HistoryPanel::Store()
{
    if (store_)
        return store_.get();
    // Never creates the database: a folder without one has no history to show.
    std::error_code error;
    // The error_code overload counts a folder that cannot be examined as having no database
    // instead of throwing.
    if (!std::filesystem::exists(home_ / kStoreFileName, error))
        return nullptr;
    std::string note;
    store_ = OpenStore(home_, note);
    if (store_ && !CreateHistoryTables(*store_))
        store_.reset();
    return store_.get();
}

void HistoryPanel::ShowEntry(const std::optional<ProxyServer>& entry)
{
    // Kept even while hidden, so Refresh on opening shows the latest selection.
    entry_ = entry;
    Refresh();
}

void HistoryPanel::Refresh()
{
    // Returns without reading while hidden; entry_ is already set for when the dock opens.
    if (!isVisible())
        return; // read when opened
    if (!entry_) {
        numbers_->setText(QStringLiteral("Select a proxy server to see its checks."));
        clear_->setEnabled(false);
        // With entry_ empty, Plot also clears the chart title.
        Plot({});
        return;
    }
    StoreDatabase* store = Store();
    // Without a database the entry is shown as having no checks.
    const std::vector<HistoryCheck> checks =
        store ? ReadEntryHistory(*store, *entry_) : std::vector<HistoryCheck>();
    numbers_->setText(NumbersOf(*entry_, checks));
    clear_->setEnabled(!checks.empty());
    Plot(checks);
}

// Needs both a shown entry and an openable database; otherwise it does nothing and asks nothing.
void HistoryPanel::ClearShown()
{
    StoreDatabase* store = Store();
    if (!entry_ || !store)
        return;
    const QString name = QString::fromStdString(AddressPortTypeText(*entry_));
    if (!AskYesNo(this, QStringLiteral("Forget every check kept of %1?").arg(name)))
        return;
    // A negative count means the rows were not deleted; the path in the message tells which
    // database it was.
    if (ClearEntryHistory(*store, *entry_) < 0)
        ShowMessage(this, QStringLiteral("The history of %1 could not be cleared in %2")
                              .arg(name, QString::fromStdString(store->Path().string())));
    // Refresh runs before the signal, so the panel already shows the remaining checks when
    // listeners update the list.
    Refresh();
    emit HistoryCleared();
}

// Rebuilds both series from scratch: x is the PlotX value in milliseconds, y the seconds of a
// working check or 0 for a failure. failureReasons_ is rebuilt in the same pass, so it always
// matches the failure points on screen.
void HistoryPanel::Plot(const std::vector<HistoryCheck>& checks)
{
    QList<QPointF> working;
    QList<QPointF> failures;
    failureReasons_.clear();
    double longest = 0.0;
    for (const HistoryCheck& check : checks) {
        const double x = PlotX(check.checkedAt);
        if (check.Working()) {
            working.append(QPointF(x, check.seconds));
            longest = std::max(longest, check.seconds);
        } else {
            failures.append(QPointF(x, 0.0));
            failureReasons_.push_back(
                {x, QStringLiteral("%1 UTC: %2")
                        .arg(QString::fromStdString(LastCheckedText(check.checkedAt)),
                             check.reason.empty() ? QStringLiteral("failed")
                                                  : QString::fromStdString(check.reason))});
        }
    }
    // The title appears only when an entry is selected and has no checks; no selection leaves it
    // blank.
    chart_->setTitle(checks.empty() && entry_ ? QStringLiteral("No checks yet") : QString());
    working_->replace(working);
    failures_->replace(failures);
    const auto axes = chart_->axes();
    for (QAbstractAxis* axis : axes) {
        // With no checks the time axis keeps its previous range.
        if (auto* time = qobject_cast<QDateTimeAxis*>(axis); time && !checks.empty()) {
            // A minute either side, so a single check is not on the edge.
            const qint64 first = static_cast<qint64>(PlotX(checks.front().checkedAt)) - 60000;
            const qint64 last = static_cast<qint64>(PlotX(checks.back().checkedAt)) + 60000;
            time->setRange(QDateTime::fromMSecsSinceEpoch(first),
                           QDateTime::fromMSecsSinceEpoch(last));
        } else if (auto* value = qobject_cast<QValueAxis*>(axis)) {
            // The seconds axis runs to 1.2 times the slowest working check, at least 1: a slowest
            // of 2.5 s gives 0 to 3.0, only failures give 0 to 1.
            value->setRange(0.0, std::max(1.0, longest * 1.2));
        }
    }
}

double HistoryPanel::PlotX(std::int64_t checkedAt)
{
    // The axis labels its values as local time; moved by the local offset, they read as UTC.
    const qint64 ms = checkedAt * 1000;
    // The offset is taken at that very instant, so daylight-saving changes are followed. Example:
    // checkedAt 1000 s is 1,000,000 ms; with a local offset of +3600 s the result is 1,000,000 −
    // 3,600,000 = −2,600,000, which the axis, labelling local time, shows as the check's UTC time.
    return static_cast<double>(ms - QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc() * 1000LL);
}

QString HistoryPanel::FailureReasonAt(double x) const
{
    const FailureReason* nearest = nullptr;
    // A linear scan; on equal distances the earlier failure wins because the comparison is strict.
    for (const FailureReason& failure : failureReasons_) {
        if (!nearest || std::abs(failure.x - x) < std::abs(nearest->x - x))
            nearest = &failure;
    }
    return nearest ? nearest->text : QString();
}

QList<QPointF> HistoryPanel::WorkingPoints() const
{
    // Read from the series itself, so this is what was last plotted.
    return working_->points();
}

QList<QPointF> HistoryPanel::FailurePoints() const
{
    return failures_->points();
}

QString HistoryPanel::NumbersText() const
{
    return numbers_->text();
}

HistoryPanel* InstallHistoryPanel(QMainWindow& window, CTessivalView& view, CTessivalDoc& doc,
                                  const std::filesystem::path& home)
{
    // Starts hidden, so nothing reads the database until the user opens it.
    auto* panel = new HistoryPanel(home, &window);
    window.addDockWidget(Qt::BottomDockWidgetArea, panel);
    panel->hide();
    for (QAction* action : window.menuBar()->actions()) {
        // The View menu is found by its exact text; without one, the toggle goes into no menu.
        if (action->menu() && action->text() == QStringLiteral("&View")) {
            action->menu()->addSeparator();
            QAction* toggle = panel->toggleViewAction();
            toggle->setText(QStringLiteral("&History Panel"));
            action->menu()->addAction(toggle);
            break;
        }
    }
    // No selection, or a row the document store cannot return, gives an empty entry, which shows
    // the placeholder text.
    const auto follow = [panel, &view, &doc] {
        std::optional<ProxyServer> entry;
        if (const auto row = view.FirstSelectedRow()) {
            ProxyServer selected;
            if (doc.Store().GetAt(*row, selected))
                entry = selected;
        }
        panel->ShowEntry(entry);
    };
    // `view` and `doc` are captured by reference, so they must outlive the panel; the panel as
    // context object ends the connections when it is destroyed.
    QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, panel, follow);
    QObject::connect(view.selectionModel(), &QItemSelectionModel::currentChanged, panel, follow);
    return panel;
}

} // namespace tessival::ui
