#include "check/TypeDetection.h"

namespace tessival {

std::optional<FirstAnswer> ClassifyFirstAnswer(std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    if (bytes.front() == '\x05')
        return FirstAnswer::Socks5;
    constexpr std::string_view kStatusLine = "HTTP/";
    const std::size_t shared = std::min(bytes.size(), kStatusLine.size());
    if (bytes.substr(0, shared) != kStatusLine.substr(0, shared))
        return FirstAnswer::Other;
    if (shared < kStatusLine.size())
        return std::nullopt;
    return FirstAnswer::Http;
}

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

void TypeDetection::Sniffed(FirstAnswer answer, const CheckVerdict& failure)
{
    candidates_.clear();
    at_ = 0;
    switch (answer) {
    case FirstAnswer::Socks5:
        candidates_.assign(kDetectionOrder.begin(), kDetectionOrder.end());
        break;
    case FirstAnswer::Http:
        candidates_ = {"HTTP", "HTTPS"};
        break;
    case FirstAnswer::Other:
        candidates_ = {"SOCKS4", "HTTP", "HTTPS"};
        break;
    case FirstAnswer::Silent:
    case FirstAnswer::Unreachable:
        ended_ = true;
        lastReason_ = failure.reason.empty() ? std::string("no answer") : failure.reason;
        break;
    }
}

std::optional<std::string_view> TypeDetection::Next() const
{
    if (decided_ || ended_ || at_ >= candidates_.size())
        return std::nullopt;
    return candidates_[at_];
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
    lastReason_ = std::string(candidates_[at_]) + ": " +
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
