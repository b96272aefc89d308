#include "ui/options/OptionsGeneralPage.h"

#include "ui/options/FieldTaker.h"
#include "ui/options/SpinNumberEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace tessival::ui {

OptionsGeneralPage::OptionsGeneralPage(QWidget* parent)
    : OptionsPage(parent)
    , timedCheck_(new QCheckBox(QStringLiteral("Time Check Proxy Servers"), this))
    , proxyFilter_(new QComboBox(this))
    , interval_(OptionSpin("timed-check.interval", this))
    , downloadFirst_(new QCheckBox(QStringLiteral("Download before the timed check"), this))
    , minimize_(new QCheckBox(QStringLiteral("Minimize Startup Window"), this))
    , runAtStartup_(new QCheckBox(QStringLiteral("Run when Computer Startup"), this))
{
    proxyFilter_->addItems({QStringLiteral("All Proxys"), QStringLiteral("Working Proxys"),
                            QStringLiteral("Not Working Proxys")});
    auto* grid = new QGridLayout(this);
    grid->addWidget(
        new QLabel(QStringLiteral("---------- Time -----------------------------------------"),
                   this),
        0, 0, 1, 2);
    grid->addWidget(timedCheck_, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Proxy Servers"), this), 2, 0);
    grid->addWidget(proxyFilter_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Interval Time(m)"), this), 3, 0);
    grid->addWidget(interval_, 3, 1);
    grid->addWidget(downloadFirst_, 4, 0, 1, 2);
    grid->addWidget(
        new QLabel(QStringLiteral("---------- Startup --------------------------------------"),
                   this),
        5, 0, 1, 2);
    grid->addWidget(minimize_, 6, 0, 1, 2);
    grid->addWidget(runAtStartup_, 7, 0, 1, 2);
    grid->setRowStretch(8, 1);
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
