#pragma once

#include "check/Probes.h"
#include "runs/JobRunner.h"

#include <functional>
#include <memory>

namespace tessival {

// Hears a probe's verdict once: the record with its new status (and time on success), and
// whether the proxy works. Not called for a probe abandoned by Stop.
using ProbeVerdict = std::function<void(ProxyServer& record, bool works)>;

// Starts on the run's loop the probe that ProbeProxy would run at once, with the same
// outcomes and timeouts. Returns the probe in flight, or nothing when it ended while starting
// (an unknown type, no socket to be had, a connect refused at once); the verdict and the
// context's Done have been called then.
std::unique_ptr<JobItem> StartLoopProbe(const ProbeConfig& config, ProxyServer record,
                                        JobContext& context, ProbeVerdict verdict);

} // namespace tessival
