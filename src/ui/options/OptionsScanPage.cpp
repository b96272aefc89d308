#include "ui/options/OptionsScanPage.h"

#include "ui/options/FieldTaker.h"
#include "ui/options/SpinNumberEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tessival::ui {

OptionsScanPage::OptionsScanPage(QWidget* parent)
    : OptionsPage(parent)
    , connectTimeout_(OptionSpin("scan.connect-timeout", this))
    , threads_(OptionSpin("scan.threads", this))
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Connect Timeout(s)"), this), 0, 0);
    grid->addWidget(connectTimeout_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Scan Threads"), this), 1, 0);
    grid->addWidget(threads_, 1, 1);
    auto* notice = new QGroupBox(QStringLiteral("Notice"), this);
    auto* noticeText = new QLabel(
        QStringLiteral("A scan only finds ports that accept a connection; it does not speak any "
                       "proxy protocol. The servers it finds may not work as proxies, so check "
                       "them before use."),
        notice);
    noticeText->setWordWrap(true);
    (new QVBoxLayout(notice))->addWidget(noticeText);
    grid->addWidget(notice, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
}

void OptionsScanPage::Fill(const OptionsValues& values)
{
    connectMs_ = values.scan.connectTimeoutMs;
    threadCount_ = values.scan.threads;
    connectTimeout_->SetValue(MsToSeconds(connectMs_));
    threads_->SetValue(threadCount_);
}

void OptionsScanPage::Take(OptionsValues& values)
{
    std::uint32_t connectMs = connectMs_;
    std::uint32_t threads = threadCount_;
    FieldTaker taker(this);
    taker.Seconds(connectTimeout_->text(), connectMs);
    taker.Number(threads_->text(), threads, "scan.threads");
    values.scan.connectTimeoutMs = connectMs;
    values.scan.threads = threads;
}

} // namespace tessival::ui
