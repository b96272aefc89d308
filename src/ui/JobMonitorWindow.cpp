/*
 * Shows a modal progress window for a run spread over worker threads. Worker calls such as
 * AddThreadLine, StepCompleted and ThreadFinished only append a small Report, plus its text, to a
 * queue guarded by a mutex. A 25 ms timer on the UI thread swaps that queue out and applies it in
 * batches of at most 20000 reports. Thread lines go into per-thread tree nodes, info lines go into
 * an InfoLineModel, and step counts update three progress bars and a rate label. ShowModal runs
 * the dialog until nothing is queued and AllFinished holds, or until a second Escape, then emits
 * RunEnded with a Summary.
 */
#include "ui/JobMonitorWindow.h"

#include "ui/InfoLineModel.h"
#include "ui/runs/MemoryRelease.h"
#include "ui/widgets/Icons.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <map>

namespace tessival::ui {

namespace {

// Short enough to look live, long enough to gather many reports into one batch.
constexpr int kDrainIntervalMs = 25;
// Reports applied per batch, so the window keeps answering while workers report faster than
// it can show.
constexpr std::size_t kMaxReportsPerBatch = 20000;

// Reserved up front so a busy period's appends do not reallocate while the mutex is held. That is
// 32768 reports and 32768*48 = 1572864 bytes of text for each buffer.
constexpr std::size_t kReservedReports = 32768;
constexpr std::size_t kReservedTextPerReport = 48;

QProgressBar* MakeBar(QWidget* parent, const char* name)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    return bar;
}

} // namespace

JobMonitorWindow::JobMonitorWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(QStringLiteral("Processing"));
    setModal(true);

    completed_ = MakeBar(this, "completedBar");
    success_ = MakeBar(this, "successBar");
    failed_ = MakeBar(this, "failedBar");
    auto* bars = new QGroupBox(this);
    auto* barsLayout = new QGridLayout(bars);
    barsLayout->addWidget(new QLabel(QStringLiteral("Completed"), bars), 0, 0);
    barsLayout->addWidget(completed_, 0, 1);
    barsLayout->addWidget(new QLabel(QStringLiteral("Success"), bars), 1, 0);
    barsLayout->addWidget(success_, 1, 1);
    barsLayout->addWidget(new QLabel(QStringLiteral("Failed"), bars), 2, 0);
    barsLayout->addWidget(failed_, 2, 1);
    barsLayout->setColumnStretch(1, 1);
    rateLabel_ = new QLabel(bars);
    rateLabel_->setObjectName(QStringLiteral("rateLabel"));
    barsLayout->addWidget(rateLabel_, 3, 1);

    threadTree_ = new QTreeWidget(this);
    threadTree_->setObjectName(QStringLiteral("threadTree"));
    threadTree_->setHeaderHidden(true);
    threadTree_->setRootIsDecorated(true);
    threadTree_->setUniformRowHeights(true);

    infoLines_ = new InfoLineModel(this);
    infoView_ = new QTreeView(this);
    infoView_->setObjectName(QStringLiteral("infoList"));
    infoView_->setModel(infoLines_);
    infoView_->setRootIsDecorated(false);
    infoView_->setUniformRowHeights(true);
    infoView_->setSortingEnabled(false);
    infoView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    infoView_->header()->setSectionsClickable(false);
    // The one column fills the pane at any size; a line wider than that shows whole as a tip.
    infoView_->header()->setStretchLastSection(true);
    infoView_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* lists = new QGroupBox(this);
    auto* listsLayout = new QHBoxLayout(lists);
    listsLayout->addWidget(threadTree_, 2);
    listsLayout->addWidget(infoView_, 3);

    stopButton_ = new QPushButton(Icon(IconId::Stop), QStringLiteral("&Stop"), this);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    // Stop is never the default button, so Enter cannot press it; keyPressEvent also swallows
    // Enter.
    stopButton_->setAutoDefault(false);
    stopButton_->setDefault(false);
    connect(stopButton_, &QPushButton::clicked, this, &JobMonitorWindow::RequestStop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bars);
    layout->addWidget(lists, 1);
    layout->addWidget(stopButton_, 0, Qt::AlignHCenter);
    resize(820, 520);

    threadLineIcon_ = Icon(IconId::ThreadLine);
    // The bars get their range before ShowProgress sets their values and text.
    ApplyRange();
    ShowProgress();
    // Room made here, for a busy drain period's reports.
    for (std::vector<Report>* reports : {&queue_, &pending_})
        reports->reserve(kReservedReports);
    for (std::string* text : {&queueText_, &pendingText_})
        text->reserve(kReservedReports * kReservedTextPerReport);
    drainTimer_.setInterval(kDrainIntervalMs);
    connect(&drainTimer_, &QTimer::timeout, this, &JobMonitorWindow::Drain);
}

// The view, the model and all four buffers are emptied before ReturnFreeMemory, so their blocks
// are already free when memory is handed back.
JobMonitorWindow::~JobMonitorWindow()
{
    // A long run's lines are many small blocks: free them now and hand the memory back to the
    // system, rather than leave the process as large as its largest run.
    threadTree_->clear();
    infoLines_->Clear();
    for (std::vector<Report>* reports : {&queue_, &pending_})
        std::vector<Report>().swap(*reports);
    for (std::string* text : {&queueText_, &pendingText_})
        std::string().swap(*text);
    ReturnFreeMemory();
}

void JobMonitorWindow::SetTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

void JobMonitorWindow::SetKind(RunKind kind, std::uint32_t stepsPerItem)
{
    kind_ = kind;
    stepsPerItem_ = stepsPerItem;
}

// Resets the tree for a new run. A negative count becomes 0. Each node's share of the line budget
// is the budget divided by the thread count, but never below kMinNodeLines. Up to kEagerNodeLimit
// threads, every node is created now; above that, NodeFor creates a node when its first line
// arrives.
void JobMonitorWindow::SetThreadCount(int count)
{
    count = std::max(count, 0);
    // threadCount_ is atomic because AddThreadLine reads it on worker threads to reject
    // out-of-range indices.
    threadCount_ = count;
    threadTree_->clear();
    nodes_.assign(static_cast<std::size_t>(count), nullptr);
    madeNodes_.clear();
    threadLines_ = 0;
    linesPerNode_ =
        std::max(kMinNodeLines, kThreadLineBudget / std::max<std::size_t>(1, nodes_.size()));
    if (count > kEagerNodeLimit)
        return;
    for (int i = 0; i < count; ++i)
        NodeFor(i);
}

QTreeWidgetItem* JobMonitorWindow::ThreadNode(int threadIndex) const
{
    if (threadIndex < 0 || static_cast<std::size_t>(threadIndex) >= nodes_.size())
        return nullptr;
    return nodes_[static_cast<std::size_t>(threadIndex)];
}

// The caller must pass an index below nodes_.size(); Drain checks this. madeNodes_ holds the
// created indices in sorted order, so lower_bound gives the top-level row that keeps threads in
// number order. For example, with {0,3} made, thread 2 goes to row 1.
QTreeWidgetItem* JobMonitorWindow::NodeFor(int threadIndex)
{
    QTreeWidgetItem*& node = nodes_[static_cast<std::size_t>(threadIndex)];
    if (node != nullptr)
        return node;
    node = new QTreeWidgetItem(QStringList(QStringLiteral("Thread #%1").arg(threadIndex + 1)));
    node->setIcon(0, Icon(IconId::ThreadNode));
    const auto place = std::lower_bound(madeNodes_.begin(), madeNodes_.end(), threadIndex);
    threadTree_->insertTopLevelItem(static_cast<int>(place - madeNodes_.begin()), node);
    madeNodes_.insert(place, threadIndex);
    return node;
}

// threadLines_ counts lines across all nodes. Trimming starts only once that total passes
// kThreadLineBudget, and then only the node being added to is cut back to linesPerNode_.
void JobMonitorWindow::AddNodeLines(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& lines)
{
    threadLines_ += static_cast<std::size_t>(lines.size());
    node->addChildren(lines);
    if (threadLines_ <= kThreadLineBudget)
        return;
    // Over the budget: this node keeps its newest lines only.
    const int keep = static_cast<int>(linesPerNode_);
    if (node->childCount() <= keep)
        return;
    const int drop = node->childCount() - keep;
    // All children are taken out, the oldest `drop` are deleted, and the newest are put back in
    // order.
    QList<QTreeWidgetItem*> all = node->takeChildren();
    threadLines_ -= static_cast<std::size_t>(drop);
    qDeleteAll(all.begin(), all.begin() + drop);
    node->addChildren(all.mid(drop));
}

// High is clamped to at least low. The item time bound and last start time are reset here, so
// SetItemTimeBound must be called after SetRange.
void JobMonitorWindow::SetRange(std::uint64_t low, std::uint64_t high)
{
    low_ = low;
    high_ = std::max(low, high);
    itemBound_ = 0.0;
    lastStartAt_ = 0.0;
    ApplyRange();
    ShowProgress();
}

void JobMonitorWindow::SetItemTimeBound(double seconds)
{
    itemBound_ = std::max(0.0, seconds);
}

// Scales the range to fit a progress bar's int. For example, high 5000000000 gives
// 5000000000/2147483647 + 1 = 3, so the bars run from low/3 to high/3.
void JobMonitorWindow::ApplyRange()
{
    scale_ = high_ > static_cast<std::uint64_t>(INT_MAX) ? high_ / INT_MAX + 1 : 1;
    for (QProgressBar* bar : {completed_, success_, failed_}) {
        bar->setRange(static_cast<int>(low_ / scale_), static_cast<int>(high_ / scale_));
        bar->setValue(bar->minimum());
    }
}

// Steps are added to low and capped at high before scaling, so an overshoot shows as a full bar.
int JobMonitorWindow::BarValue(std::uint64_t steps) const
{
    return static_cast<int>(std::min(low_ + steps, high_) / scale_);
}

RunSummary JobMonitorWindow::Summary() const
{
    RunSummary summary;
    summary.title = windowTitle().toStdString();
    summary.kind = kind_;
    summary.stepsPerItem = stepsPerItem_;
    summary.total = high_ - low_;
    summary.completed = completedSteps_;
    summary.success = successSteps_;
    summary.failed = failedSteps_;
    // While the window runs, the timer is read live; after end() has invalidated it, the stored
    // seconds_ is used.
    summary.seconds =
        elapsed_.isValid() ? static_cast<double>(elapsed_.elapsed()) / 1000.0 : seconds_;
    summary.stopped = stopRequested_.load();
    return summary;
}

void JobMonitorWindow::ShowModal()
{
    elapsed_.start();
    // The seconds are stored and the timer invalidated before emitting, so the Summary taken at
    // that moment reports the final time.
    const auto end = [this] {
        seconds_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
        elapsed_.invalidate();
        emit RunEnded(Summary());
    };
    Drain();
    // If every worker ended before the window was needed, all queued reports are drained without
    // calling exec.
    if (AllFinished()) {
        // Every worker ended before the window was needed: show what is left and return.
        while (HasQueuedReports())
            Drain();
        end();
        return;
    }
    drainTimer_.start();
    inModalLoop_ = true;
    // exec returns once done() is called, either by Drain after the last report or by a second
    // Escape.
    exec();
    inModalLoop_ = false;
    drainTimer_.stop();
    end();
}

// pendingNext_ and pending_ belong to the UI thread and are read without the lock; only the shared
// queue needs the mutex, so this is called only from the UI thread.
bool JobMonitorWindow::HasQueuedReports()
{
    if (pendingNext_ < pending_.size())
        return true;
    const std::lock_guard guard(queueMutex_);
    return !queue_.empty();
}

bool JobMonitorWindow::IsReady()
{
    // Becomes true in showEvent, once the window is on screen.
    return ready_.load();
}

bool JobMonitorWindow::IsStopRequested()
{
    return stopRequested_.load();
}

// All texts go into one shared buffer, and each report stores an offset and length rather than a
// pointer, so growing the buffer does not invalidate earlier reports.
void JobMonitorWindow::Post(ReportKind kind, int thread, std::uint32_t steps, std::string_view text)
{
    const std::lock_guard guard(queueMutex_);
    queue_.push_back({kind, thread, steps, queueText_.size(), text.size()});
    queueText_.append(text);
}

bool JobMonitorWindow::AddThreadLine(int threadIndex, const std::string& text)
{
    // A line for an index outside the thread count is refused with false. The other report methods
    // always return true.
    if (threadIndex < 0 || threadIndex >= threadCount_.load())
        return false;
    Post(ReportKind::ThreadLine, threadIndex, 0, text);
    return true;
}

bool JobMonitorWindow::AddInfoLine(const std::string& text)
{
    Post(ReportKind::InfoLine, 0, 0, text);
    return true;
}

bool JobMonitorWindow::StepCompleted(std::uint32_t steps)
{
    Post(ReportKind::Completed, 0, steps);
    return true;
}

bool JobMonitorWindow::StepSuccess(std::uint32_t steps)
{
    Post(ReportKind::Success, 0, steps);
    return true;
}

bool JobMonitorWindow::StepFailed(std::uint32_t steps)
{
    Post(ReportKind::Failed, 0, steps);
    return true;
}

bool JobMonitorWindow::ThreadFinished()
{
    Post(ReportKind::Finished, 0, 0);
    return true;
}

void JobMonitorWindow::Drain()
{
    // The queue is swapped in only once every pending report has been applied, so a backlog is
    // worked off over several ticks. The cleared buffers keep their capacity and go back to the
    // workers through the swap.
    if (pendingNext_ >= pending_.size()) {
        pending_.clear(); // keeps its room for the workers' next reports
        pendingText_.clear();
        pendingNext_ = 0;
        const std::lock_guard guard(queueMutex_);
        pending_.swap(queue_);
        pendingText_.swap(queueText_);
    }
    // For example, 45000 pending reports are applied over three ticks: 20000, 20000, then 5000.
    const std::size_t end = std::min(pending_.size(), pendingNext_ + kMaxReportsPerBatch);
    const auto batchBegin = pending_.begin() + static_cast<std::ptrdiff_t>(pendingNext_);
    const auto batchEnd = pending_.begin() + static_cast<std::ptrdiff_t>(end);
    pendingNext_ = end;
    // Texts are read from pendingText_, which stays unchanged until the next swap.
    const auto textOf = [this](const Report& report) {
        return QString::fromUtf8(pendingText_.data() + report.textOffset,
                                 static_cast<qsizetype>(report.textLength));
    };

    std::vector<QString> infoLines;
    // Thread lines grouped by node keep their order within each node, which is all a tree shows.
    std::map<int, QList<QTreeWidgetItem*>> threadLines;
    for (auto at = batchBegin; at != batchEnd; ++at) {
        const Report& report = *at;
        switch (report.kind) {
        case ReportKind::ThreadLine: {
            auto* item = new QTreeWidgetItem(QStringList(textOf(report)));
            item->setIcon(0, threadLineIcon_);
            threadLines[report.thread].append(item);
            break;
        }
        case ReportKind::InfoLine:
            infoLines.push_back(textOf(report));
            break;
        case ReportKind::Completed:
            // For example, with a total of 100 and 10 threads, completing step 85 records a start
            // time, since 100 >= 95; at 95 it does not, since 100 < 105.
            completedSteps_ += report.steps;
            // While items wait to start, a slot freed now takes the next one now.
            if (elapsed_.isValid() &&
                high_ - low_ >= completedSteps_ + static_cast<std::uint64_t>(threadCount_.load()))
                lastStartAt_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
            break;
        case ReportKind::Success:
            successSteps_ += report.steps;
            break;
        case ReportKind::Failed:
            failedSteps_ += report.steps;
            break;
        case ReportKind::Finished:
            // Counts how many workers' end reports have been applied so far.
            ++finishedApplied_;
            break;
        }
    }
    // Lines for a thread with no node slot are deleted, since no tree item would own them.
    for (auto& [thread, items] : threadLines) {
        if (thread >= 0 && static_cast<std::size_t>(thread) < nodes_.size())
            AddNodeLines(NodeFor(thread), items);
        else
            qDeleteAll(items);
    }
    // The list follows the newest line unless the user has scrolled up to read.
    const QScrollBar* scroll = infoView_->verticalScrollBar();
    // Checked before appending, because appending raises the scroll bar's maximum.
    const bool following = scroll->value() >= scroll->maximum();
    infoLines_->Append(std::move(infoLines));
    if (following)
        infoView_->scrollToBottom();
    ShowProgress();

    // The window closes only when everything has been applied, all workers have finished, exec is
    // running and no close has started. Setting closing_ also lets closeEvent through.
    if (!HasQueuedReports() && AllFinished() && inModalLoop_ && !closing_) {
        closing_ = true;
        drainTimer_.stop();
        done(QDialog::Rejected);
    }
}

void JobMonitorWindow::ShowProgress()
{
    const std::uint64_t total = high_ - low_;
    const std::pair<QProgressBar*, std::uint64_t> bars[] = {
        {completed_, completedSteps_}, {success_, successSteps_}, {failed_, failedSteps_}};
    for (const auto& [bar, steps] : bars) {
        bar->setValue(BarValue(steps));
        // The text is set whole: the bar's own %v would show the scaled value.
        bar->setFormat(BarText(std::min(steps, total), total));
    }
    if (elapsed_.isValid())
        rateLabel_->setText(
            RateText({completedSteps_, total, static_cast<double>(elapsed_.elapsed()) / 1000.0,
                      static_cast<std::uint64_t>(threadCount_.load()), itemBound_, lastStartAt_}));
}

// Only sets the flag, which workers read through IsStopRequested. The button is disabled because a
// stop cannot be undone.
void JobMonitorWindow::RequestStop()
{
    stopRequested_ = true;
    stopButton_->setEnabled(false);
}

// Left empty so that neither QDialog's Escape handling nor any other reject closes the window.
void JobMonitorWindow::reject()
{
    // Only the last worker's end closes the window (through done()).
}

void JobMonitorWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // The first Escape stops the run; the next one closes the window, the stopping workers
        // being waited for once it is gone.
        if (!stopRequested_) {
            RequestStop();
        } else if (inModalLoop_ && !closing_) {
            closing_ = true;
            done(QDialog::Rejected);
        }
        event->accept();
        return;
    case Qt::Key_Enter:
    // Swallowed so QDialog does not activate a default button.
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void JobMonitorWindow::closeEvent(QCloseEvent* event)
{
    // A close request is ignored unless Drain or the second Escape has set closing_.
    if (closing_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void JobMonitorWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set after the base class has shown the window, so IsReady reports true only once the window
    // is on screen.
    ready_ = true;
}

} // namespace tessival::ui
