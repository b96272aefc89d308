#pragma once

// The check of one entry with the options beside the settings file, on a run's loop: the
// end-to-end fetch (or the probes alone when "Verify end to end" is off), then the judge
// through the proxy when it passed, without a thread of its own.

#include "check/TrustCheck.h"
#include "runs/JobRunner.h"

#include <functional>
#include <memory>

namespace tessival {

// Hears an entry's outcome once: the record with its new status (and time on success), the
// verdict with its reason, and the judge's facts. Not called for a check abandoned by Stop.
using TrustedVerdict = std::function<void(ProxyServer& record, const TrustedResult& result)>;

// Returns the check in flight, or nothing when it ended while starting (the verdict and the
// context's Done have been called then).
std::unique_ptr<JobItem> StartTrustedLoopCheck(const ProbeConfig& config, const TrustRun& trust,
                                               ProxyServer record, JobContext& context,
                                               TrustedVerdict verdict);

} // namespace tessival
