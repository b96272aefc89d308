#pragma once

#include "core/ProxyServer.h"
#include "history/CheckHistory.h"

#include <QDockWidget>
#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QMainWindow;
class QScatterSeries;
class QChart;

namespace tessival {
class CTessivalDoc;
class StoreDatabase;
} // namespace tessival

namespace tessival::ui {

class CTessivalView;

// The selected entry's kept checks over time: the time of each working check, each failure
// marked on the time axis, and the numbers the list's history columns show. Reads the database
// only while it is shown, and only when the selection changes or a run ends.
class HistoryPanel final : public QDockWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryPanel)

public:
    HistoryPanel(std::filesystem::path home, QWidget* parent = nullptr);
    ~HistoryPanel() override;

    // Shows the checks of `entry`; nothing clears the panel.
    void ShowEntry(const std::optional<ProxyServer>& entry);
    // Reads the shown entry's checks again (after a check run); nothing while hidden.
    void Refresh();

    // Points as plotted: x milliseconds since 1970, y the seconds of a working check (0 for a
    // failure).
    QList<QPointF> WorkingPoints() const;
    QList<QPointF> FailurePoints() const;
    // "time UTC: reason" of the failed check plotted nearest to `x`; empty without one.
    QString FailureReasonAt(double x) const;
    QString NumbersText() const;
    QPushButton* ClearButton() const { return clear_; }

signals:
    // The shown entry's history was forgotten: the list's numbers are out of date.
    void HistoryCleared();

private:
    // Where a check made at `checkedAt` (seconds since 1970) sits on the time axis.
    static double PlotX(std::int64_t checkedAt);
    void Plot(const std::vector<HistoryCheck>& checks);
    struct FailureReason {
        double x;
        QString text;
    };
    std::vector<FailureReason> failureReasons_;
    // Forgets the shown entry's checks, once the user agrees.
    void ClearShown();
    StoreDatabase* Store();

    std::filesystem::path home_;
    std::unique_ptr<StoreDatabase> store_;
    std::optional<ProxyServer> entry_;
    QLabel* numbers_ = nullptr;
    QPushButton* clear_ = nullptr;
    QChart* chart_ = nullptr;
    QScatterSeries* working_ = nullptr;
    QScatterSeries* failures_ = nullptr;
};

// Docks a hidden History panel on `window`, puts its toggle in the View menu and makes it
// follow the view's selection.
HistoryPanel* InstallHistoryPanel(QMainWindow& window, CTessivalView& view, CTessivalDoc& doc,
                                  const std::filesystem::path& home);

} // namespace tessival::ui
