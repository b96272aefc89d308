#include "ui/options/OptionsDownloadPage.h"

#include "core/ProxyServer.h"
#include "ui/options/FieldTaker.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tessival::ui {

OptionsDownloadPage::OptionsDownloadPage(QWidget* parent)
    : OptionsPage(parent)
    , connectTimeout_(OptionSpin("download.connect-timeout", this))
    , downloadTimeout_(OptionSpin("download.timeout", this))
    , threads_(OptionSpin("download.threads", this))
    , defaultType_(new QComboBox(this))
    , useProxy_(new QCheckBox(QStringLiteral("Use Proxy to Download"), this))
    , proxyAddress_(new Ipv4Edit(this))
    , proxyPort_(new QLineEdit(this))
{
    for (const auto& type : kProxyTypes)
        defaultType_->addItem(ToQ(type));
    auto* grid = new QGridLayout(this);
    int row = 0;
    const auto addRow = [&](const QString& label, QWidget* field) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(field, row++, 1);
    };
    addRow(QStringLiteral("Connect Timeout(s)"), connectTimeout_);
    addRow(QStringLiteral("Download Timeout(s)"), downloadTimeout_);
    addRow(QStringLiteral("Download Threads"), threads_);
    addRow(QStringLiteral("Default Proxy Type"), defaultType_);
    auto* proxy = new QGroupBox(QStringLiteral("Proxy for Downloads"), this);
    auto* proxyGrid = new QGridLayout(proxy);
    proxyGrid->addWidget(useProxy_, 0, 0, 1, 2);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Proxy Address"), proxy), 1, 0);
    proxyGrid->addWidget(proxyAddress_, 1, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Proxy Port"), proxy), 2, 0);
    proxyGrid->addWidget(proxyPort_, 2, 1);
    grid->addWidget(proxy, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);
    connect(proxyAddress_, &Ipv4Edit::PortPasted, proxyPort_, &QLineEdit::setText);
    connect(useProxy_, &QCheckBox::clicked, this, &OptionsDownloadPage::UpdateEnabled);
}

void OptionsDownloadPage::Fill(const OptionsValues& values)
{
    filled_ = values.download;
    connectTimeout_->SetValue(MsToSeconds(filled_.connectTimeoutMs));
    downloadTimeout_->SetValue(MsToSeconds(filled_.downloadTimeoutMs));
    threads_->SetValue(filled_.threads);
    const QString type = ToQ(filled_.defaultProxyType);
    int index = defaultType_->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // Settings may hold any text; offer it as it is rather than change it unasked.
        defaultType_->addItem(type);
        index = defaultType_->count() - 1;
    }
    defaultType_->setCurrentIndex(index);
    useProxy_->setChecked(filled_.useProxy != 0);
    proxyAddress_->SetAddress(filled_.proxyAddress);
    proxyPort_->setText(QString::number(filled_.proxyPort));
    UpdateEnabled();
}

void OptionsDownloadPage::Take(OptionsValues& values)
{
    DownloadOptions download = filled_;
    std::uint32_t port = download.proxyPort;
    FieldTaker taker(this);
    taker.Flag(useProxy_, download.useProxy);
    taker.Address(*proxyAddress_, download.proxyAddress);
    taker.Seconds(connectTimeout_->text(), download.connectTimeoutMs);
    taker.Number(threads_->text(), download.threads, "download.threads");
    taker.Seconds(downloadTimeout_->text(), download.downloadTimeoutMs);
    taker.Number(proxyPort_->text(), port, "download.proxy-port");
    taker.Text(defaultType_->currentText(), download.defaultProxyType);
    // A port typed above 65535 would wrap round to some other port in 16 bits: keep the old one.
    if (port <= 0xFFFF)
        download.proxyPort = static_cast<std::uint16_t>(port);
    values.download = download;
}

void OptionsDownloadPage::UpdateEnabled()
{
    const bool on = useProxy_->isChecked();
    proxyAddress_->setEnabled(on);
    proxyPort_->setEnabled(on);
}

} // namespace tessival::ui
