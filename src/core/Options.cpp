#include "core/Options.h"

#include "core/OptionRegistry.h"

namespace tessival {

// The accept rules are the registry's: each option's rule is written once, there.
void ApplyCheckOptions(CheckOptions& current, const CheckOptions& offered)
{
    ApplyAcceptRules(current, offered);
}

void ApplyDownloadOptions(DownloadOptions& current, const DownloadOptions& offered)
{
    ApplyAcceptRules(current, offered);
}

void ApplyScanOptions(ScanOptions& current, const ScanOptions& offered)
{
    ApplyAcceptRules(current, offered);
}

} // namespace tessival
