#pragma once

#include "runs/JobMonitor.h"
#include "ui/runs/RunSummary.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QProgressBar;
class QTreeWidgetItem;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace tessival::ui {

class InfoLineModel;

// The progress window of the check, download and scan runs. Workers never touch a widget:
// their reports go into a locked queue that the user-interface thread drains in batches on a
// short timer, in arrival order. The window closes itself once the last worker has finished
// and every report before that was shown. Enter and the close box do nothing; Escape asks the
// workers to stop, as Stop does, and a second Escape closes the window.
//
// Runs may have thousands of workers in flight. Up to kEagerNodeLimit workers get their
// "Thread #n" node at once; with more, a worker's node is made when it first reports, in worker
// order, so idle slots cost nothing. Each node keeps only its newest lines, and the info list
// its newest lines, so a long run's log stays the same size.
class JobMonitorWindow final : public QDialog, public JobMonitor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobMonitorWindow)

public:
    explicit JobMonitorWindow(QWidget* parent = nullptr);
    ~JobMonitorWindow() override;

    void SetTitle(const std::string& title) override;
    void SetKind(RunKind kind, std::uint32_t stepsPerItem) override;
    void SetThreadCount(int count) override;
    void SetRange(std::uint64_t low, std::uint64_t high) override;
    void SetItemTimeBound(double seconds) override;
    void ShowModal() override;

    bool IsReady() override;
    bool IsStopRequested() override;
    bool AddThreadLine(int threadIndex, const std::string& text) override;
    bool AddInfoLine(const std::string& text) override;
    bool StepCompleted(std::uint32_t steps) override;
    bool StepSuccess(std::uint32_t steps) override;
    bool StepFailed(std::uint32_t steps) override;
    bool ThreadFinished() override;

    static constexpr int kEagerNodeLimit = 1000;
    // Lines kept under all nodes together. Once the tree holds more, a node that reports keeps
    // only its share of them, at least kMinNodeLines.
    static constexpr std::size_t kThreadLineBudget = 100000;
    static constexpr std::size_t kMinNodeLines = 5;

    // The Stop button's action; also how the program asks a run to end when it must quit.
    void RequestStop() override;

    QProgressBar* CompletedBar() const { return completed_; }
    QProgressBar* SuccessBar() const { return success_; }
    QProgressBar* FailedBar() const { return failed_; }
    QTreeWidget* ThreadTree() const { return threadTree_; }
    InfoLineModel* InfoLines() const { return infoLines_; }
    QTreeView* InfoView() const { return infoView_; }
    QPushButton* StopButton() const { return stopButton_; }
    QLabel* RateLabel() const { return rateLabel_; }
    // The node of a worker, if it has one yet.
    QTreeWidgetItem* ThreadNode(int threadIndex) const;
    // A node's share of the budget.
    std::size_t LinesPerNode() const { return linesPerNode_; }
    std::size_t ThreadLineCount() const { return threadLines_; }
    // What the run came to so far; complete once ShowModal has returned.
    RunSummary Summary() const;

signals:
    // ShowModal is about to return.
    void RunEnded(const tessival::ui::RunSummary& summary);

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class ReportKind { ThreadLine, InfoLine, Completed, Success, Failed, Finished };
    // A report's text lives in the queue's one text buffer, so that a worker's report allocates
    // nothing of its own: memory allocated on workers' threads stays in their allocator arenas
    // after the run, and a long run would leave the process that much larger.
    struct Report {
        ReportKind kind;
        int thread = 0;
        std::uint32_t steps = 0;
        std::size_t textOffset = 0;
        std::size_t textLength = 0;
    };

    void Post(ReportKind kind, int thread, std::uint32_t steps, std::string_view text = {});
    // Applies queued reports; closes the window when the last worker's end was applied.
    void Drain();
    bool HasQueuedReports();
    bool AllFinished() const { return finishedApplied_ >= threadCount_; }
    void ApplyRange();
    int BarValue(std::uint64_t steps) const;
    void ShowProgress();
    QTreeWidgetItem* NodeFor(int threadIndex);
    void AddNodeLines(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& lines);

    QProgressBar* completed_ = nullptr;
    QProgressBar* success_ = nullptr;
    QProgressBar* failed_ = nullptr;
    QTreeWidget* threadTree_ = nullptr;
    InfoLineModel* infoLines_ = nullptr;
    QTreeView* infoView_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* rateLabel_ = nullptr;
    QTimer drainTimer_;
    QElapsedTimer elapsed_;
    double seconds_ = 0.0;
    RunKind kind_ = RunKind::Other;
    std::uint32_t stepsPerItem_ = 1;
    QIcon threadLineIcon_;

    std::mutex queueMutex_;
    std::vector<Report> queue_;
    std::string queueText_;
    // The reports taken from the queue and not yet applied (user-interface thread). Swapped with
    // the queue when used up, so the workers always write into buffers that thread made.
    std::vector<Report> pending_;
    std::string pendingText_;
    std::size_t pendingNext_ = 0;

    std::atomic<bool> ready_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> threadCount_{0};

    // User-interface thread only.
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    std::uint64_t scale_ = 1; // a progress bar holds an int
    std::uint64_t completedSteps_ = 0;
    double itemBound_ = 0.0;   // seconds; 0 when the run did not say
    double lastStartAt_ = 0.0; // seconds into the run
    std::uint64_t successSteps_ = 0;
    std::uint64_t failedSteps_ = 0;
    int finishedApplied_ = 0;
    std::vector<QTreeWidgetItem*> nodes_; // by worker; null until made
    std::vector<int> madeNodes_;          // workers that have a node, ascending
    std::size_t linesPerNode_ = kThreadLineBudget;
    std::size_t threadLines_ = 0; // under all nodes
    bool inModalLoop_ = false;
    bool closing_ = false;
};

} // namespace tessival::ui
