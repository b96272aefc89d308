#include "check/TypeDetection.h"

namespace tessival {

bool EndsDetection(const CheckVerdict& failed)
{
    switch (failed.failure) {
    case CheckFailure::Refused:
    case CheckFailure::ConnectTimeout:
    case CheckFailure::ConnectFailed:
    case CheckFailure::TimedOut:
        return true;
    default:
        return false;
    }
}

std::optional<std::string_view> TypeDetection::Next() const
{
    if (decided_ || ended_ || at_ >= kDetectionOrder.size())
        return std::nullopt;
    return kDetectionOrder[at_];
}

void TypeDetection::Tried(const CheckVerdict& verdict)
{
    if (!Next())
        return;
    ++tries_;
    if (verdict.Working()) {
        decided_ = true;
        return;
    }
    lastReason_ = std::string(kDetectionOrder[at_]) + ": " +
                  (verdict.reason.empty() ? std::string("failed") : verdict.reason);
    if (EndsDetection(verdict))
        ended_ = true;
    else
        ++at_;
}

std::string TypeDetection::FailureReason() const
{
    if (lastReason_.empty())
        return std::string(kNoTypeWorked);
    return std::string(kNoTypeWorked) + " (" + lastReason_ + ")";
}

} // namespace tessival
