#pragma once

#include "check/JobMonitor.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <vector>

class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace tessival::ui {

class InfoLineModel;

// The progress window of the check, download and scan runs. Workers never touch a widget:
// their reports go into a locked queue that the user-interface thread drains in batches on a
// short timer, in arrival order. The window closes itself once the last worker has finished
// and every report before that was shown; the user cannot close it (Escape, Enter and the
// close box do nothing), only ask the workers to stop.
class JobMonitorWindow final : public QDialog, public JobMonitor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobMonitorWindow)

public:
    explicit JobMonitorWindow(QWidget* parent = nullptr);
    ~JobMonitorWindow() override;

    void SetTitle(const std::string& title) override;
    void SetThreadCount(int count) override;
    void SetRange(std::uint64_t low, std::uint64_t high) override;
    void ShowModal() override;

    bool IsReady() override;
    bool IsStopRequested() override;
    bool AddThreadLine(int threadIndex, const std::string& text) override;
    bool AddInfoLine(const std::string& text) override;
    bool StepCompleted(std::uint32_t steps) override;
    bool StepSuccess(std::uint32_t steps) override;
    bool StepFailed(std::uint32_t steps) override;
    bool ThreadFinished() override;

    // The window whose modal loop runs at the moment (user-interface thread), if any.
    static JobMonitorWindow* Active();

    // The Stop button's action; also how the program asks a run to end when it must quit.
    void RequestStop();

    QProgressBar* CompletedBar() const { return completed_; }
    QProgressBar* SuccessBar() const { return success_; }
    QProgressBar* FailedBar() const { return failed_; }
    QTreeWidget* ThreadTree() const { return threadTree_; }
    InfoLineModel* InfoLines() const { return infoLines_; }
    QTreeView* InfoView() const { return infoView_; }
    QPushButton* StopButton() const { return stopButton_; }

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class ReportKind { ThreadLine, InfoLine, Completed, Success, Failed, Finished };
    struct Report {
        ReportKind kind;
        int thread = 0;
        std::uint32_t steps = 0;
        std::string text;
    };

    void Post(Report report);
    // Applies queued reports; closes the window when the last worker's end was applied.
    void Drain();
    bool HasQueuedReports();
    bool AllFinished() const { return finishedApplied_ >= threadCount_; }
    void ApplyRange();
    int BarValue(std::uint64_t steps) const;

    QProgressBar* completed_ = nullptr;
    QProgressBar* success_ = nullptr;
    QProgressBar* failed_ = nullptr;
    QTreeWidget* threadTree_ = nullptr;
    InfoLineModel* infoLines_ = nullptr;
    QTreeView* infoView_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QTimer drainTimer_;
    QIcon threadLineIcon_;

    std::mutex queueMutex_;
    std::vector<Report> queue_;

    std::atomic<bool> ready_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> threadCount_{0};

    // User-interface thread only.
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    std::uint64_t scale_ = 1; // a progress bar holds an int
    std::uint64_t completedSteps_ = 0;
    std::uint64_t successSteps_ = 0;
    std::uint64_t failedSteps_ = 0;
    int finishedApplied_ = 0;
    bool inModalLoop_ = false;
    bool closing_ = false;
};

} // namespace tessival::ui
