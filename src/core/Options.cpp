#include "core/Options.h"

namespace tessival {

void ApplyDownloadOptions(DownloadOptions& current, const DownloadOptions& offered)
{
    if (kDownloadConnectTimeoutMsRange.Holds(offered.connectTimeoutMs))
        current.connectTimeoutMs = offered.connectTimeoutMs;
    if (kDownloadTimeoutMsRange.Holds(offered.downloadTimeoutMs))
        current.downloadTimeoutMs = offered.downloadTimeoutMs;
    if (kDownloadThreadsRange.Holds(offered.threads))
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
    if (kScanConnectTimeoutMsRange.Holds(offered.connectTimeoutMs))
        current.connectTimeoutMs = offered.connectTimeoutMs;
    if (kScanThreadsRange.Holds(offered.threads))
        current.threads = offered.threads;
}

} // namespace tessival
