/*
 * Builds the Scan page: the scan run's connect timeout and thread count, and a notice that a scan
 * finds only open ports. Fill keeps the two loaded values in members rather than in a whole
 * options group. Take writes back only those two fields of values.scan and leaves the rest of it
 * as it was.
 */
#include "ui/options/OptionsScanPage.h"

#include "ui/options/FieldTaker.h"
#include "ui/options/FormBox.h"
#include "ui/options/SpinNumberEdit.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tessival::ui {

OptionsScanPage::OptionsScanPage(QWidget* parent)
    : OptionsPage(parent)
    , connectTimeout_(OptionSpin("scan.connect-timeout", this))
    , threads_(OptionSpin("scan.threads", this))
{
    auto* page = new QVBoxLayout(this);
    QFormLayout* run = AddFormBox(*page, QStringLiteral("Scan Run"));
    run->addRow(QStringLiteral("&Connect timeout (s):"), connectTimeout_);
    run->addRow(QStringLiteral("Scan &threads:"), threads_);
    auto* noticeText = new QLabel(
        QStringLiteral("A scan only finds ports that accept a connection; it does not speak any "
                       "proxy protocol. The servers it finds may not work as proxies, so check "
                       "them before use."),
        this);
    noticeText->setWordWrap(true);
    AddFormBox(*page, QStringLiteral("Notice"))->addRow(noticeText);
    page->addStretch(1);
}

void OptionsScanPage::Fill(const OptionsValues& values)
{
    // Kept in milliseconds so that Take has the loaded value to fall back on.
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
    // Taken into locals that start from the loaded values, so a field the taker refuses leaves its
    // local, and therefore the written value, as loaded.
    taker.Seconds(connectTimeout_->text(), connectMs);
    taker.Number(threads_->text(), threads, "scan.threads");
    values.scan.connectTimeoutMs = connectMs;
    values.scan.threads = threads;
}

} // namespace tessival::ui
