#include "check/CheckVerdict.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

TEST(CheckVerdict, OnlyFastFailuresAreWorthAnotherTry)
{
    struct Case {
        ProxyStatus status;
        CheckFailure failure;
        bool retried;
    };
    using S = ProxyStatus;
    using F = CheckFailure;
    const Case cases[] = {
        // Fast, and may end otherwise next time.
        {S::NotConnected, F::NoAnswer, true},  // reset or closed after the accept
        {S::NotConnected, F::NotAProxy, true}, // garbage
        {S::NotConnected, F::Refused, true},
        {S::NotConnected, F::TlsFailure, true},
        {S::NotMatched, F::StringMissing, true},
        {S::NotConnected, F::None, true}, // the probes alone give no reason
        // A time-out would cost the whole timeout again.
        {S::NotConnected, F::TimedOut, false},
        {S::NotConnected, F::ConnectTimeout, false},
        {S::NotConnected, F::TargetTimedOut, false},
        // The same every time.
        {S::NeedPassword, F::NeedsPassword, false},
        {S::NeedPassword, F::PasswordRefused, false},
        {S::NotMatched, F::AltersPage, false},
        {S::NotConnected, F::InterceptsTls, false},
        {S::NotMatched, F::FailsTarget, false},
        {S::NotConnected, F::Unsupported, false},
        {S::Working, F::None, false},
    };
    for (const Case& c : cases) {
        CheckVerdict verdict;
        verdict.status = c.status;
        verdict.failure = c.failure;
        EXPECT_EQ(verdict.WorthRetrying(), c.retried) << static_cast<int>(c.failure);
    }
}

} // namespace
} // namespace tessival
