#include "ui/options/OptionsScanPage.h"

#include "ui/options/FieldTaker.h"
#include "ui/options/SpinNumberEdit.h"

#include <QGridLayout>
#include <QLabel>

namespace tessival::ui {

OptionsScanPage::OptionsScanPage(QWidget* parent)
    : OptionsPage(parent)
    , connectTimeout_(OptionSpin("scan.connect-timeout", this))
    , threads_(OptionSpin("scan.threads", this))
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Connect Timeout(s)"), this), 0, 0);
    grid->addWidget(connectTimeout_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Scan Thread"), this), 1, 0);
    grid->addWidget(threads_, 1, 1);
    grid->addWidget(
        new QLabel(QStringLiteral("----------- Notice -------------------------------------"),
                   this),
        2, 0, 1, 2);
    grid->addWidget(
        new QLabel(
            QStringLiteral("    Here using connect method scans Proxy Servers. For\n\nno checking "
                           "according to the special network protocols,\n\nit couldn't assure the "
                           "proxy servers are definitely working\n\nand additional checking is "
                           "essential."),
            this),
        3, 0, 1, 2);
    grid->setRowStretch(4, 1);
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
