/*
 * Declares the Download page. The constructor makes its widgets as children of the page, and the
 * accessors hand them out. filled_ keeps the download options from the last Fill so that Take can
 * start from them.
 */
#pragma once

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tessival::ui {

class Ipv4Edit;
class SpinNumberEdit;

// The download run: timeouts, threads, the type of proxies found, the proxy to download through.
class OptionsDownloadPage final : public OptionsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsDownloadPage)

public:
    explicit OptionsDownloadPage(QWidget* parent = nullptr);

    void Fill(const OptionsValues& values) override;
    void Take(OptionsValues& values) override;

    SpinNumberEdit* ConnectTimeoutEdit() const { return connectTimeout_; }
    SpinNumberEdit* DownloadTimeoutEdit() const { return downloadTimeout_; }
    SpinNumberEdit* ThreadsEdit() const { return threads_; }
    QComboBox* DefaultTypeBox() const { return defaultType_; }
    QCheckBox* UseProxyBox() const { return useProxy_; }
    Ipv4Edit* ProxyAddressEdit() const { return proxyAddress_; }
    QLineEdit* ProxyPortEdit() const { return proxyPort_; }

private:
    // Enables the proxy address and port to match the proxy box; it runs after Fill and on each
    // click of that box.
    void UpdateEnabled();

    SpinNumberEdit* connectTimeout_;
    SpinNumberEdit* downloadTimeout_;
    SpinNumberEdit* threads_;
    QComboBox* defaultType_;
    QCheckBox* useProxy_;
    Ipv4Edit* proxyAddress_;
    QLineEdit* proxyPort_;
    DownloadOptions filled_;
};

} // namespace tessival::ui
