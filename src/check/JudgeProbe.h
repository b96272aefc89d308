#pragma once

// Fetching the judge page: once directly at the start of a run (the user's own address), then
// through each proxy that passed (its exit address and anonymity level). The same split as
// the end-to-end check: set up an easy handle, read the finished transfer; the Fetch functions
// do both around curl_easy_perform.

#include "check/ProxyRoute.h"
#include "judge/JudgeEcho.h"

#include <optional>
#include <string>

namespace tessival {

class JudgeTransfer final {
public:
    ProxyRoute route;
    bool direct = false;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer);
    const std::string& Body() const { return body_; }
    bool Overflowed() const { return overflowed_; }

private:
    // An echo is a few hundred bytes; a larger answer is not a judge's.
    static constexpr std::size_t kMaxBody = 64 * 1024;
    std::string body_;
    bool overflowed_ = false;
};

struct JudgeAnswer {
    std::optional<JudgeEcho> echo; // nothing when the fetch failed
    std::string error;             // why, when it failed
};

// The judge through the record's proxy, as its type speaks.
bool SetUpJudgeThroughProxy(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                            const std::string& judgeUrl, JudgeTransfer& transfer);
// The judge without any proxy (the environment's included), bounded by the same timeouts.
bool SetUpJudgeDirect(CURL* handle, const ProbeConfig& config, const std::string& judgeUrl,
                      JudgeTransfer& transfer);
JudgeAnswer ReadJudgeAnswer(CURL* handle, CURLcode result, const JudgeTransfer& transfer);

JudgeAnswer FetchJudgeDirect(const ProbeConfig& config, const std::string& judgeUrl);

} // namespace tessival
