/*
 * Builds the Download page: the download run's timeouts, thread count and default proxy type, and
 * a proxy address and port to download through. Fill copies the download options into filled_ and
 * into the fields. Take starts from filled_, passes each field through a FieldTaker, and holds the
 * port back until its range has been checked. The address and port fields are enabled only while
 * the proxy box is checked.
 */
#include "ui/options/OptionsDownloadPage.h"

#include "core/ProxyServer.h"
#include "ui/options/FieldTaker.h"
#include "ui/options/FormBox.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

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
    // The choices are the known proxy types in kProxyTypes order; Fill may add one more.
    for (const auto& type : kProxyTypes)
        defaultType_->addItem(ToQ(type));
    // About seven digits wide, enough for any port.
    proxyPort_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    auto* page = new QVBoxLayout(this);
    QFormLayout* run = AddFormBox(*page, QStringLiteral("Download Run"));
    run->addRow(QStringLiteral("&Connect timeout (s):"), connectTimeout_);
    run->addRow(QStringLiteral("Download &timeout (s):"), downloadTimeout_);
    run->addRow(QStringLiteral("Download t&hreads:"), threads_);
    run->addRow(QStringLiteral("Default proxy t&ype:"), defaultType_);
    QFormLayout* proxy = AddFormBox(*page, QStringLiteral("Proxy for Downloads"));
    proxy->addRow(useProxy_);
    proxy->addRow(QStringLiteral("Proxy &address:"), proxyAddress_);
    proxy->addRow(QStringLiteral("Proxy &port:"), proxyPort_);
    page->addStretch(1);
    // A port text that the address field reports as pasted is put into the port field.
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
    // The match is exact and case-sensitive, so a stored text that differs only in case is added
    // as its own item; once added, it is found on a later Fill and not added again.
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
    // setChecked emits no clicked signal, so the enabled state is set here by hand.
    UpdateEnabled();
}

void OptionsDownloadPage::Take(OptionsValues& values)
{
    DownloadOptions download = filled_;
    // The port is taken through a 32-bit local, because the taker writes 32-bit numbers and
    // proxyPort holds 16 bits.
    std::uint32_t port = download.proxyPort;
    FieldTaker taker(this);
    taker.Flag(useProxy_, download.useProxy);
    taker.Address(*proxyAddress_, download.proxyAddress);
    taker.Seconds(connectTimeout_->text(), download.connectTimeoutMs);
    taker.Number(threads_->text(), download.threads, "download.threads");
    taker.Seconds(downloadTimeout_->text(), download.downloadTimeoutMs);
    taker.Number(proxyPort_->text(), port, "download.proxy-port");
    // Takes whatever text the box shows, including a text Fill added that is not among
    // kProxyTypes.
    taker.Text(defaultType_->currentText(), download.defaultProxyType);
    // A port typed above 65535 would wrap round to some other port in 16 bits: keep the old one.
    if (port <= 0xFFFF)
        download.proxyPort = static_cast<std::uint16_t>(port);
    values.download = download;
}

void OptionsDownloadPage::UpdateEnabled()
{
    // The address and port matter only when downloads go through the proxy.
    const bool on = useProxy_->isChecked();
    proxyAddress_->setEnabled(on);
    proxyPort_->setEnabled(on);
}

} // namespace tessival::ui
