#include "check/AnswerScanner.h"

#include <limits>

namespace tessival {

StreamSearch::StreamSearch(std::string_view pattern)
    : pattern_(pattern)
    , fallback_(pattern.size(), 0)
    , found_(pattern.empty())
{
    for (std::size_t i = 1, k = 0; i < pattern_.size(); ++i) {
        while (k > 0 && pattern_[i] != pattern_[k])
            k = fallback_[k - 1];
        if (pattern_[i] == pattern_[k])
            ++k;
        fallback_[i] = k;
    }
}

bool StreamSearch::Feed(char c)
{
    if (found_)
        return false;
    while (matched_ > 0 && c != pattern_[matched_])
        matched_ = fallback_[matched_ - 1];
    if (c == pattern_[matched_])
        ++matched_;
    if (matched_ == pattern_.size())
        found_ = true;
    return found_;
}

AnswerScanner::AnswerScanner(std::string_view verifyString)
    : verify_(verifyString)
{
}

void AnswerScanner::Append(std::string_view chunk)
{
    for (const char c : chunk) {
        if (c == '\0')
            break;
        Feed(c);
    }
}

void AnswerScanner::Feed(char c)
{
    const std::uint64_t position = length_++;
    if (!spaceSeen_) {
        spaceSeen_ = c == ' ';
    } else if (afterSpace_ < 0) {
        afterSpace_ = static_cast<unsigned char>(c);
    }
    verify_.Feed(c);
    if (headerEnd_.Feed(c))
        headerEndAt_ = position + 1;

    switch (lengthState_) {
    case LengthState::Searching:
        // The match ends on ':' at start + 14; start + 15 is skipped, the value starts after.
        if (lengthField_.Feed(c))
            lengthState_ = LengthState::SkipOne;
        break;
    case LengthState::SkipOne:
        lengthState_ = LengthState::Value;
        break;
    case LengthState::Value:
        if (lengthEnd_.Feed(c)) {
            lengthState_ = LengthState::Found;
            break;
        }
        if (digitsEnded_)
            break;
        if (c >= '0' && c <= '9') {
            digitsStarted_ = true;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
            contentLength_ =
                contentLength_ > (kMax - digit) / 10 ? kMax : contentLength_ * 10 + digit;
        } else if (digitsStarted_ || !(c == ' ' || (c >= '\t' && c <= '\r'))) {
            digitsEnded_ = true;
        }
        break;
    case LengthState::Found:
        break;
    }
}

bool AnswerScanner::Complete() const
{
    return lengthState_ == LengthState::Found && headerEnd_.Found() &&
           contentLength_ <= std::numeric_limits<std::uint64_t>::max() - headerEndAt_ &&
           headerEndAt_ + contentLength_ == length_;
}

} // namespace tessival
