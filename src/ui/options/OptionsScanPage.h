/*
 * Declares the options page for a scan run's connect timeout and thread count, two spin-number
 * edits reached through accessors. Fill and Take override OptionsPage to exchange their values
 * with OptionsValues.
 */
#pragma once

#include "ui/options/OptionsPage.h"

namespace tessival::ui {

class SpinNumberEdit;

// The scan run's connect timeout and threads.
class OptionsScanPage final : public OptionsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsScanPage)

public:
    explicit OptionsScanPage(QWidget* parent = nullptr);

    void Fill(const OptionsValues& values) override;
    void Take(OptionsValues& values) override;

    SpinNumberEdit* ConnectTimeoutEdit() const { return connectTimeout_; }
    SpinNumberEdit* ThreadsEdit() const { return threads_; }

private:
    SpinNumberEdit* connectTimeout_;
    SpinNumberEdit* threads_;
    std::uint32_t connectMs_ = 0;
    std::uint32_t threadCount_ = 0;
};

} // namespace tessival::ui
