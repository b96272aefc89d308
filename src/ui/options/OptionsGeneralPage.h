/*
 * Declares the General page and the accessors to its widgets. filled_ holds the general options
 * from the last Fill, and refreshKept_ decides whether the download-first box can be used and
 * whether Take writes it.
 */
#pragma once

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QComboBox;

namespace tessival::ui {

class SpinNumberEdit;

// Timed check and start-up.
class OptionsGeneralPage final : public OptionsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsGeneralPage)

public:
    explicit OptionsGeneralPage(QWidget* parent = nullptr);

    void Fill(const OptionsValues& values) override;
    void Take(OptionsValues& values) override;

    QCheckBox* TimedCheckBox() const { return timedCheck_; }
    QComboBox* ProxyFilterBox() const { return proxyFilter_; }
    SpinNumberEdit* IntervalEdit() const { return interval_; }
    QCheckBox* DownloadFirstBox() const { return downloadFirst_; }
    QCheckBox* MinimizeBox() const { return minimize_; }
    QCheckBox* RunAtStartupBox() const { return runAtStartup_; }

private:
    // Follows the timed-check box; it runs after Fill and on each click of that box.
    void UpdateEnabled();

    QCheckBox* timedCheck_;
    QComboBox* proxyFilter_;
    SpinNumberEdit* interval_;
    QCheckBox* downloadFirst_;
    QCheckBox* minimize_;
    QCheckBox* runAtStartup_;
    GeneralOptions filled_;
    bool refreshKept_ = false; // the database holds the download-first option
};

} // namespace tessival::ui
