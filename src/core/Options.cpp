#include "core/Options.h"

namespace tessival {

void ApplyDownloadOptions(DownloadOptions& current, const DownloadOptions& offered)
{
    if (offered.connectTimeoutMs > 0 && offered.connectTimeoutMs < 600000)
        current.connectTimeoutMs = offered.connectTimeoutMs;
    if (offered.downloadTimeoutMs > 0 && offered.downloadTimeoutMs < 1800000)
        current.downloadTimeoutMs = offered.downloadTimeoutMs;
    if (offered.threads > 0 && offered.threads < 200)
        current.threads = offered.threads;
    current.defaultProxyType = offered.defaultProxyType;
    current.useProxy = offered.useProxy;
    if (offered.proxyAddress != 0)
        current.proxyAddress = offered.proxyAddress;
    if (offered.proxyPort != 0)
        current.proxyPort = offered.proxyPort;
}

void ApplyScanOptions(ScanOptions& current, const ScanOptions& offered)
{
    if (offered.connectTimeoutMs > 100 && offered.connectTimeoutMs < 600000)
        current.connectTimeoutMs = offered.connectTimeoutMs;
    if (offered.threads > 0 && offered.threads <= 500)
        current.threads = offered.threads;
}

} // namespace tessival
