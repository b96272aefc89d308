/*
 * Decides whether a failed check is worth another try within the run, first from its status and
 * then from its failure kind.
 */
#include "check/CheckVerdict.h"

namespace tessival {

bool CheckVerdict::WorthRetrying() const
{
    // A working proxy and one that needs a password are never retried, whatever their failure
    // field says.
    if (Working() || status == ProxyStatus::NeedPassword)
        return false;
    switch (failure) {
    case CheckFailure::None: // the probes alone tell no more than the status
    case CheckFailure::Refused:
    case CheckFailure::ConnectFailed:
    case CheckFailure::ProxyRefused:
    case CheckFailure::NotAProxy:
    case CheckFailure::TlsFailure:
    case CheckFailure::NoAnswer:
    case CheckFailure::PageStatus:
    case CheckFailure::StringMissing:
        return true;
    case CheckFailure::ConnectTimeout:
    case CheckFailure::TimedOut:
    case CheckFailure::TargetTimedOut:
    case CheckFailure::TlsUntrusted:
    case CheckFailure::InterceptsTls:
    case CheckFailure::NeedsPassword:
    case CheckFailure::PasswordRefused:
    case CheckFailure::AltersPage:
    case CheckFailure::FailsTarget:
    case CheckFailure::Unsupported:
        return false;
    }
    // Reached only for a value outside the listed enumerators, which is never retried.
    return false;
}

} // namespace tessival
