#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

// A pattern with its prefix table, built once and shared by every search for it (a run's
// probes all look for one verify string, which may be large).
struct SearchPattern {
    explicit SearchPattern(std::string_view text);

    std::string text;
    std::vector<std::size_t> fallback; // longest proper prefix that is also a suffix
};

// Finds the first occurrence of a fixed pattern in a byte stream fed one byte at a time,
// holding nothing of its own but how much of the pattern it has matched.
class StreamSearch final {
public:
    explicit StreamSearch(std::string_view pattern);
    explicit StreamSearch(std::shared_ptr<const SearchPattern> pattern);

    // Index of the byte of `bytes` that completes the first occurrence, or npos; the search
    // ends there.
    std::size_t Feed(std::string_view bytes);
    bool Found() const { return found_; }

private:
    std::shared_ptr<const SearchPattern> pattern_;
    std::size_t matched_ = 0;
    bool found_ = false;
};

// Reads a probe's answer as it arrives and keeps only what the verdict needs, so an endless
// answer costs no memory while every outcome equals that of searching the whole text: the
// length, the first status character, the verify string, "Content-Length:" and the header end.
class AnswerScanner final {
public:
    explicit AnswerScanner(std::string_view verifyString);
    explicit AnswerScanner(std::shared_ptr<const SearchPattern> verifyString);

    // One received chunk, taken as text: it ends at its first zero byte.
    void Append(std::string_view chunk);

    std::uint64_t Length() const { return length_; }
    bool HasVerifyString() const { return verify_.Found(); }
    // The character after the first space is "2".
    bool StatusIsSuccess() const { return afterSpace_ == '2'; }
    // Header end plus the announced content length equals what arrived so far.
    bool Complete() const;

private:
    void FindLength(std::string_view bytes);

    std::uint64_t length_ = 0;
    bool spaceSeen_ = false;
    int afterSpace_ = -1;
    StreamSearch verify_;
    StreamSearch headerEnd_;
    std::uint64_t headerEndAt_ = 0;

    // The content length is the number between 16 characters after the start of the first
    // "Content-Length:" and the next "\r\n" (which may begin right there).
    enum class LengthState { Searching, Value, Found };
    LengthState lengthState_ = LengthState::Searching;
    StreamSearch lengthField_;
    StreamSearch lengthEnd_;
    bool skipped_ = false;
    bool digitsStarted_ = false;
    bool digitsEnded_ = false;
    std::uint64_t contentLength_ = 0;
};

} // namespace tessival
