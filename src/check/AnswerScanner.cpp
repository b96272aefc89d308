/*
 * Scans an HTTP-style answer chunk by chunk with incremental prefix-table searches, so partial
 * matches survive chunk boundaries and no answer text is kept. SearchPattern builds a pattern's
 * table once. StreamSearch holds only a match count against a shared pattern and stops at the
 * first hit. AnswerScanner cuts each chunk at its first zero byte and feeds it to searches for the
 * verify string, the header end and the length field. It also tracks the total length and the
 * character after the first space, and Complete compares the byte count with the header end plus
 * the parsed content length.
 */
#include "check/AnswerScanner.h"

#include <cstring>
#include <limits>

namespace tessival {

SearchPattern::SearchPattern(std::string_view pattern)
    : text(pattern)
    , fallback(pattern.size(), 0)
{
    // fallback[i] is the matched length to fall back to after a mismatch following text[0..i]; for
    // "abab" the table is 0, 0, 1, 2.
    for (std::size_t i = 1, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k])
            k = fallback[k - 1];
        if (text[i] == text[k])
            ++k;
        fallback[i] = k;
    }
}

StreamSearch::StreamSearch(std::string_view pattern)
    : StreamSearch(std::make_shared<const SearchPattern>(pattern))
{
}

StreamSearch::StreamSearch(std::shared_ptr<const SearchPattern> pattern)
    : pattern_(std::move(pattern))
    , found_(pattern_->text.empty())
{
}

std::size_t StreamSearch::Feed(std::string_view bytes)
{
    if (found_)
        return std::string_view::npos;
    const std::string& pattern = pattern_->text;
    const std::vector<std::size_t>& fallback = pattern_->fallback;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (matched_ == 0) {
            // Most bytes cannot start a match: skip to the next one that can.
            const void* next = std::memchr(bytes.data() + i, pattern[0], bytes.size() - i);
            if (!next)
                return std::string_view::npos;
            i = static_cast<std::size_t>(static_cast<const char*>(next) - bytes.data());
        }
        const char c = bytes[i];
        // matched_ carries a partial match over from the previous chunk, so a pattern split across
        // two chunks is still found.
        while (matched_ > 0 && c != pattern[matched_])
            matched_ = fallback[matched_ - 1];
        if (c == pattern[matched_])
            ++matched_;
        if (matched_ == pattern.size()) {
            found_ = true;
            return i;
        }
    }
    return std::string_view::npos;
}

namespace {

// The fixed patterns every answer is searched for, built once for the process.
std::shared_ptr<const SearchPattern> FixedPattern(std::string_view text)
{
    // Function-local statics give one table per fixed pattern for the whole process, shared by
    // every scanner; any other text gets a new table.
    static const auto headerEnd = std::make_shared<const SearchPattern>("\r\n\r\n");
    static const auto lengthField = std::make_shared<const SearchPattern>("Content-Length:");
    static const auto lineEnd = std::make_shared<const SearchPattern>("\r\n");
    for (const auto& known : {headerEnd, lengthField, lineEnd}) {
        if (known->text == text)
            return known;
    }
    return std::make_shared<const SearchPattern>(text);
}

} // namespace

AnswerScanner::AnswerScanner(std::string_view verifyString)
    : AnswerScanner(std::make_shared<const SearchPattern>(verifyString))
{
}

AnswerScanner::AnswerScanner(std::shared_ptr<const SearchPattern> verifyString)
    : verify_(std::move(verifyString))
    , headerEnd_(FixedPattern("\r\n\r\n"))
    , lengthField_(FixedPattern("Content-Length:"))
    , lengthEnd_(FixedPattern("\r\n"))
{
}

void AnswerScanner::Append(std::string_view chunk)
{
    chunk = chunk.substr(0, chunk.find('\0'));
    const std::uint64_t base = length_;
    length_ += chunk.size();

    if (!spaceSeen_) {
        if (const auto space = chunk.find(' '); space != std::string_view::npos) {
            spaceSeen_ = true;
            if (space + 1 < chunk.size())
                afterSpace_ = static_cast<unsigned char>(chunk[space + 1]);
        }
    } else if (afterSpace_ < 0 && !chunk.empty()) {
        // The first space was the last byte of an earlier chunk, so the status character opens
        // this one.
        afterSpace_ = static_cast<unsigned char>(chunk[0]);
    }
    verify_.Feed(chunk);
    if (const auto end = headerEnd_.Feed(chunk); end != std::string_view::npos)
        headerEndAt_ = base + end + 1;
    FindLength(chunk);
}

void AnswerScanner::FindLength(std::string_view bytes)
{
    if (lengthState_ == LengthState::Searching) {
        const auto field = lengthField_.Feed(bytes);
        if (field == std::string_view::npos)
            return;
        // The match ends on ':' at start + 14; start + 15 is skipped, the value starts after.
        lengthState_ = LengthState::Value;
        bytes.remove_prefix(field + 1);
    }
    if (lengthState_ != LengthState::Value)
        return;
    // The byte after ':' is dropped even when it arrives in a later chunk; skipped_ records that
    // this has happened.
    if (!skipped_ && !bytes.empty()) {
        skipped_ = true;
        bytes.remove_prefix(1);
    }
    if (!skipped_)
        return;
    // With no "\r\n" yet, substr(0, npos) keeps the whole chunk, so digits split over chunks
    // accumulate into one value.
    const auto end = lengthEnd_.Feed(bytes);
    if (end != std::string_view::npos)
        lengthState_ = LengthState::Found;
    // The value ends at the first character that is not a digit; the "\r" of "\r\n" is one.
    for (const char c : bytes.substr(0, end)) {
        if (digitsEnded_)
            break;
        if (c >= '0' && c <= '9') {
            digitsStarted_ = true;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
            // Saturates instead of wrapping: with 1844674407370955161 so far and digit 6, (kMax -
            // 6) / 10 is 1844674407370955160, so the value sticks at kMax.
            contentLength_ =
                contentLength_ > (kMax - digit) / 10 ? kMax : contentLength_ * 10 + digit;
        } else if (digitsStarted_ || !(c == ' ' || (c >= '\t' && c <= '\r'))) {
            // Blanks before the first digit are passed over; any other character, or a blank after
            // a digit, ends the value for good.
            digitsEnded_ = true;
        }
    }
}

bool AnswerScanner::Complete() const
{
    // The first clause rules out overflow in the sum; with the header ending at 19 and a length of
    // 5, the answer is complete at exactly 24 bytes, and further bytes make it incomplete again.
    return lengthState_ == LengthState::Found && headerEnd_.Found() &&
           contentLength_ <= std::numeric_limits<std::uint64_t>::max() - headerEndAt_ &&
           headerEndAt_ + contentLength_ == length_;
}

} // namespace tessival
