#pragma once

// The check of an entry whose type is not known, on a run's loop: the greetings and end-to-end
// checks TypeDetection asks for, side by side, until a type settles the entry or all failed.

#include "check/TrustCheck.h"
#include "runs/JobRunner.h"

#include <functional>
#include <memory>

namespace tessival {

// Hears the outcome once: the entry as it came (its type the default), the record with the type
// that settled it and its status and time (Working, or Need Password when that type asked for
// one), or, when none did, the entry's own type and the last try's status, and the verdict
// (with "no type worked" as its reason when none did). Not called for a check abandoned by Stop.
using DetectedVerdict = std::function<void(const ProxyServer& bare, ProxyServer& record,
                                           const TrustedResult& result, bool decided)>;

// `trust` must check end to end (whatever the user's option says: a bare connect tells no type).
// Returns the check in flight, or nothing when it ended while starting.
std::unique_ptr<JobItem> StartTypeDetectingCheck(const ProbeConfig& config, const TrustRun& trust,
                                                 ProxyServer bare, JobContext& context,
                                                 DetectedVerdict verdict);

} // namespace tessival
