#include "ui/options/OptionsGeneralPage.h"

#include "ui/options/FieldTaker.h"
#include "ui/options/SpinNumberEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tessival::ui {

OptionsGeneralPage::OptionsGeneralPage(QWidget* parent)
    : OptionsPage(parent)
    , timedCheck_(new QCheckBox(QStringLiteral("Time Check Proxy Servers"), this))
    , proxyFilter_(new QComboBox(this))
    , interval_(OptionSpin("timed-check.interval", this))
    , downloadFirst_(new QCheckBox(QStringLiteral("Download before the timed check"), this))
    , minimize_(new QCheckBox(QStringLiteral("Start Minimized"), this))
    , runAtStartup_(new QCheckBox(QStringLiteral("Start at Log-in"), this))
{
    proxyFilter_->addItems({QStringLiteral("All Proxies"), QStringLiteral("Working Proxies"),
                            QStringLiteral("Not Working Proxies")});
    auto* timed = new QGroupBox(QStringLiteral("Timed Check"), this);
    auto* timedGrid = new QGridLayout(timed);
    timedGrid->addWidget(timedCheck_, 0, 0, 1, 2);
    timedGrid->addWidget(new QLabel(QStringLiteral("Proxy Servers"), timed), 1, 0);
    timedGrid->addWidget(proxyFilter_, 1, 1);
    timedGrid->addWidget(new QLabel(QStringLiteral("Interval (min)"), timed), 2, 0);
    timedGrid->addWidget(interval_, 2, 1);
    timedGrid->addWidget(downloadFirst_, 3, 0, 1, 2);
    auto* startup = new QGroupBox(QStringLiteral("Start-up"), this);
    auto* startupBox = new QVBoxLayout(startup);
    startupBox->addWidget(minimize_);
    startupBox->addWidget(runAtStartup_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(timed);
    page->addWidget(startup);
    page->addStretch(1);
    connect(timedCheck_, &QCheckBox::clicked, this, &OptionsGeneralPage::UpdateEnabled);
}

void OptionsGeneralPage::Fill(const OptionsValues& values)
{
    filled_ = values.general;
    timedCheck_->setChecked(filled_.timedCheckOn != 0);
    proxyFilter_->setCurrentIndex(
        filled_.timedCheckProxies < 3 ? static_cast<int>(filled_.timedCheckProxies) : -1);
    interval_->SetValue(filled_.timedCheckIntervalMinutes);
    minimize_->setChecked(filled_.minimizeAtStart != 0);
    runAtStartup_->setChecked(filled_.runAtStartup != 0);
    refreshKept_ = values.refresh.has_value();
    downloadFirst_->setChecked(refreshKept_ && values.refresh->downloadBeforeTimedCheck);
    UpdateEnabled();
}

void OptionsGeneralPage::Take(OptionsValues& values)
{
    GeneralOptions general = filled_;
    FieldTaker taker(this);
    taker.Number(interval_->text(), general.timedCheckIntervalMinutes, "timed-check.interval");
    taker.Flag(minimize_, general.minimizeAtStart);
    taker.Choice(proxyFilter_, general.timedCheckProxies);
    taker.Flag(runAtStartup_, general.runAtStartup);
    taker.Flag(timedCheck_, general.timedCheckOn);
    values.general = general;
    if (values.refresh)
        values.refresh->downloadBeforeTimedCheck = downloadFirst_->isChecked();
}

void OptionsGeneralPage::UpdateEnabled()
{
    const bool on = timedCheck_->isChecked();
    proxyFilter_->setEnabled(on);
    interval_->setEnabled(on);
    downloadFirst_->setEnabled(on && refreshKept_);
}

} // namespace tessival::ui
