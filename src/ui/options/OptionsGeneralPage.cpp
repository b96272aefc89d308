/*
 * Builds the General page: the timed-check switch with its proxy filter, interval and
 * download-first box, and the start-up switches. Fill loads the general options into filled_ and
 * into the fields, and notes whether the refresh options were loaded. Take starts from filled_,
 * takes each field through a FieldTaker, and writes the download-first box into the refresh
 * options only when those exist.
 */
#include "ui/options/OptionsGeneralPage.h"

#include "ui/options/FieldTaker.h"
#include "ui/options/FormBox.h"
#include "ui/options/SpinNumberEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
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
    // The item order is the stored value: 0 for all proxies, 1 for working ones, 2 for those not
    // working.
    proxyFilter_->addItems({QStringLiteral("All Proxies"), QStringLiteral("Working Proxies"),
                            QStringLiteral("Not Working Proxies")});
    auto* page = new QVBoxLayout(this);
    QFormLayout* timed = AddFormBox(*page, QStringLiteral("Timed Check"));
    timed->addRow(timedCheck_);
    timed->addRow(QStringLiteral("&Proxy servers:"), proxyFilter_);
    timed->addRow(QStringLiteral("&Interval (min):"), interval_);
    timed->addRow(downloadFirst_);
    QFormLayout* startup = AddFormBox(*page, QStringLiteral("Start-up"));
    startup->addRow(minimize_);
    startup->addRow(runAtStartup_);
    page->addStretch(1);
    connect(timedCheck_, &QCheckBox::clicked, this, &OptionsGeneralPage::UpdateEnabled);
}

void OptionsGeneralPage::Fill(const OptionsValues& values)
{
    filled_ = values.general;
    timedCheck_->setChecked(filled_.timedCheckOn != 0);
    // A stored value of 3 or more has no item, so the box is left with no choice shown; for
    // example, 5 gives index -1.
    proxyFilter_->setCurrentIndex(
        filled_.timedCheckProxies < 3 ? static_cast<int>(filled_.timedCheckProxies) : -1);
    interval_->SetValue(filled_.timedCheckIntervalMinutes);
    minimize_->setChecked(filled_.minimizeAtStart != 0);
    runAtStartup_->setChecked(filled_.runAtStartup != 0);
    // Without the refresh options, download-first is shown unchecked and UpdateEnabled keeps it
    // disabled.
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
    // Written outside the taker, so a field that failed above does not hold it back.
    if (values.refresh)
        values.refresh->downloadBeforeTimedCheck = downloadFirst_->isChecked();
}

void OptionsGeneralPage::UpdateEnabled()
{
    const bool on = timedCheck_->isChecked();
    proxyFilter_->setEnabled(on);
    interval_->setEnabled(on);
    // Download-first is offered only while the timed check is on and only when its option was
    // loaded.
    downloadFirst_->setEnabled(on && refreshKept_);
}

} // namespace tessival::ui
