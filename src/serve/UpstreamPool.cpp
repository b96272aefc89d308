/*
 * Keeps one slot per upstream in several parallel vectors (entry, kind, facts, stats, failure
 * streak, set-aside and password flags, last suspect time), all grown together by Append so one
 * index names the same upstream in each. Pick builds a mask of usable upstreams from the set-aside
 * flags, the tried list, the route words and the per-site skips, then lets the rule choose. Failed
 * and Succeeded report back: the upstream's own failures count towards setting it aside and
 * queueing it for a probe, while a target's failures only put the pair (upstream, site) on a
 * doubling skip. Entries offered from other threads wait in offered_ until Absorb on the loop's
 * thread merges them. State read from other threads is kept under lock_; sites_ and the stats are
 * touched only on the loop's thread, without it.
 */
#include "serve/UpstreamPool.h"

#include "serve/FrontReader.h"

#include <algorithm>
#include <unordered_map>

namespace tessival::serve {

// A limit of 0 is raised to 1, so the first failure of an upstream's own sets it aside either way.
UpstreamPool::UpstreamPool(std::vector<ProxyServer> upstreams, std::unique_ptr<PickRule> rule,
                           std::uint32_t maxFailures, std::vector<UpstreamFacts> facts)
    : rule_(std::move(rule))
    , maxFailures_(std::max<std::uint32_t>(maxFailures, 1))
{
    // Pads with default facts (no history, so "never checked") when fewer or none were given;
    // extra facts are dropped.
    facts.resize(upstreams.size());
    for (std::size_t i = 0; i < upstreams.size(); ++i)
        Append(std::move(upstreams[i]), std::move(facts[i]));
}

void UpstreamPool::Append(ProxyServer entry, UpstreamFacts facts)
{
    // A type UpstreamKindOf does not know is handled as Http here.
    kinds_.push_back(UpstreamKindOf(entry.type).value_or(UpstreamKind::Http));
    // Each per-index vector gains exactly one element, so indexes stay aligned across all of them.
    upstreams_.push_back(std::move(entry));
    facts_.push_back(std::move(facts));
    stats_.emplace_back();
    failuresInRow_.push_back(0);
    setAside_.push_back(false);
    askedPassword_.push_back(false);
    lastSuspected_.emplace_back();
}

bool UpstreamPool::Matches(std::size_t index, const RouteWords& words) const
{
    return UpstreamMatches(upstreams_[index], facts_[index], words);
}

bool UpstreamPool::SetAside(std::size_t index) const
{
    const std::lock_guard guard(lock_);
    return Aside(index);
}

std::optional<std::size_t> UpstreamPool::Pick(const std::vector<std::size_t>& tried,
                                              const RouteWords* words, const std::string& site,
                                              bool skippedAsLast)
{
    // The mask is copied under the lock and the lock is let go; the route-word and site checks
    // after it only read what the loop's thread alone grows.
    std::vector<bool> usable;
    {
        const std::lock_guard guard(lock_);
        usable.resize(upstreams_.size());
        for (std::size_t i = 0; i < usable.size(); ++i)
            usable[i] = !Aside(i);
    }
    for (const std::size_t index : tried)
        usable[index] = false;
    if (words && words->Filters()) {
        for (std::size_t i = 0; i < usable.size(); ++i) {
            if (usable[i] && !Matches(i, *words))
                usable[i] = false;
        }
    }
    // A site with no remembered failures goes straight to the rule, with nothing skipped.
    const auto found = site.empty() ? sites_.end() : sites_.find(site);
    if (found == sites_.end())
        return rule_->Pick(upstreams_, usable);
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::size_t> soonest;
    std::vector<bool> open = usable;
    // Each usable upstream whose skip for this site still runs is closed and counted in skips;
    // soonest keeps the one whose skip ends first. Example: two are skipped, ending in 3 and 40
    // minutes, and nothing else is open: the 3-minute one is returned when skippedAsLast is set.
    for (const auto& [index, pair] : found->second.upstreams) {
        if (index >= open.size() || !open[index] || pair.until <= now)
            continue;
        open[index] = false;
        ++found->second.skips;
        if (!soonest || pair.until < found->second.upstreams.at(*soonest).until)
            soonest = index;
    }
    // The skipped ones are a fallback only when the rule finds nothing among the rest.
    if (const auto picked = rule_->Pick(upstreams_, open))
        return picked;
    return skippedAsLast ? soonest : std::nullopt;
}

bool UpstreamPool::SkippedFor(std::size_t index, const std::string& site) const
{
    const auto found = sites_.find(site);
    if (found == sites_.end())
        return false;
    const auto pair = found->second.upstreams.find(index);
    return pair != found->second.upstreams.end() &&
           pair->second.until > std::chrono::steady_clock::now();
}

std::size_t UpstreamPool::SkippedCount(const std::string& site) const
{
    const auto found = sites_.find(site);
    if (found == sites_.end())
        return 0;
    const auto now = std::chrono::steady_clock::now();
    return static_cast<std::size_t>(
        std::count_if(found->second.upstreams.begin(), found->second.upstreams.end(),
                      [&](const auto& pair) { return pair.second.until > now; }));
}

bool UpstreamPool::SiteTimedOut(const std::string& site) const
{
    const auto found = sites_.find(site);
    return found != sites_.end() && found->second.failures > 0 &&
           found->second.timeouts == found->second.failures;
}

void UpstreamPool::StrikeSite(std::size_t index, const std::string& site, bool timedOut)
{
    // Without a site nothing is remembered.
    if (site.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    auto found = sites_.find(site);
    if (found == sites_.end()) {
        if (sites_.size() >= kMaxSites) {
            // A full table first drops sites whose pairs have all run out, including sites with no
            // pairs left after Succeeded erased them; if it is still full, this failure is not
            // remembered.
            std::erase_if(sites_, [&](const auto& one) {
                return std::all_of(one.second.upstreams.begin(), one.second.upstreams.end(),
                                   [&](const auto& pair) { return pair.second.until <= now; });
            });
            if (sites_.size() >= kMaxSites)
                return;
        }
        found = sites_.emplace(site, SiteFailures{}).first;
    }
    SiteFailures& failures = found->second;
    ++failures.failures;
    if (timedOut)
        ++failures.timeouts;
    // A new pair starts here with inRow 0.
    SiteFailures::Pair& pair = failures.upstreams[index];
    // The streak stops at 30 and the shift at 20, so the multiplication cannot overflow. Skips run
    // 10, 20, 40, 80, 160 minutes, then stay at the 4-hour cap from the sixth failure in a row.
    pair.inRow = std::min<std::uint32_t>(pair.inRow + 1, 30);
    const auto skip = std::min<std::chrono::steady_clock::duration>(
        kSiteSkipFirst * (std::uint64_t{1} << std::min<std::uint32_t>(pair.inRow - 1, 20)),
        kSiteSkipLongest);
    pair.until = now + skip;
}

// Applies Pick's filters but treats skipped pairs as gone and never calls the rule, so the rule's
// rotation does not move on.
bool UpstreamPool::AnyLeft(const std::vector<std::size_t>& tried, const RouteWords* words,
                           const std::string& site) const
{
    const std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < upstreams_.size(); ++i) {
        if (Aside(i) || std::find(tried.begin(), tried.end(), i) != tried.end() ||
            (!site.empty() && SkippedFor(i, site)))
            continue;
        if (!words || Matches(i, *words))
            return true;
    }
    return false;
}

// Set-aside upstreams count here as well, so the answer says whether the words can ever match, not
// whether one is free now.
bool UpstreamPool::AnyMatches(const RouteWords& words) const
{
    for (std::size_t i = 0; i < upstreams_.size(); ++i) {
        if (Matches(i, words))
            return true;
    }
    return false;
}

// Facts are padded as in the constructor so each entry has one; the flag is set under the lock, as
// Absorb clears it, so no offer is lost between the two.
void UpstreamPool::Offer(std::vector<ProxyServer> entries, std::vector<UpstreamFacts> facts)
{
    facts.resize(entries.size());
    const std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < entries.size(); ++i)
        offered_.emplace_back(std::move(entries[i]), std::move(facts[i]));
    anyOffered_ = !offered_.empty();
}

void UpstreamPool::Absorb()
{
    // A cheap check outside the lock; a flag missed here waits for the next Absorb.
    if (!anyOffered_.load(std::memory_order_relaxed))
        return;
    const std::lock_guard guard(lock_);
    std::unordered_map<std::string, std::size_t> known;
    // Address, port, type and both credentials make one upstream, so the same endpoint with other
    // credentials stays a separate entry; the newlines keep user and password from running
    // together.
    const auto key = [](const ProxyServer& entry) {
        return std::to_string(entry.address) + ':' + std::to_string(entry.port) + '@' + entry.type +
               '\n' + entry.user + '\n' + entry.password;
    };
    for (std::size_t i = 0; i < upstreams_.size(); ++i)
        known.emplace(key(upstreams_[i]), i);
    for (auto& [entry, facts] : std::exchange(offered_, {})) {
        const auto found = known.find(key(entry));
        if (found == known.end()) {
            // Recorded at once, so an entry offered twice in one batch updates the one just
            // appended instead of appending it again.
            known.emplace(key(entry), upstreams_.size());
            Append(std::move(entry), std::move(facts));
            continue;
        }
        // A known entry keeps its index, stats and site skips; only its facts, status and time are
        // replaced, and a set-aside one comes back with a clean failure streak and password flag.
        const std::size_t index = found->second;
        facts_[index] = std::move(facts);
        upstreams_[index].status = entry.status;
        upstreams_[index].time = entry.time;
        if (setAside_[index]) {
            setAside_[index] = false;
            --setAsideCount_;
            failuresInRow_[index] = 0;
            askedPassword_[index] = false;
        }
    }
    anyOffered_ = false;
}

// Lists this pool's own set-aside entries only, not those shared by other instances.
std::vector<std::pair<std::size_t, ProxyServer>> UpstreamPool::SetAsideEntries() const
{
    const std::lock_guard guard(lock_);
    std::vector<std::pair<std::size_t, ProxyServer>> aside;
    for (std::size_t i = 0; i < setAside_.size(); ++i) {
        if (setAside_[i])
            aside.emplace_back(i, upstreams_[i]);
    }
    return aside;
}

// The stats and the site table are touched before the lock is taken, as only the loop's thread
// uses them.
void UpstreamPool::Succeeded(std::size_t index, const std::string& site)
{
    ++stats_[index].served;
    if (const auto found = site.empty() ? sites_.end() : sites_.find(site); found != sites_.end()) {
        // The site answers: what is remembered of it is a past outage, except the pairs that
        // failed on their own still wait out their skip.
        found->second.failures = found->second.timeouts = 0;
        found->second.upstreams.erase(index);
    }
    const std::lock_guard guard(lock_);
    failuresInRow_[index] = 0;
    askedPassword_[index] = false;
}

// Refused and Unanswered only strike the pair and never count towards setting aside; Broken and
// NeedPassword count, and NeedPassword also arms the check in ForwardWantsPassword.
void UpstreamPool::Failed(std::size_t index, AttemptFailure failure, const std::string& why,
                          const std::string& site)
{
    (void)why;
    ++stats_[index].failures;
    if (failure == AttemptFailure::Refused || failure == AttemptFailure::Unanswered)
        return StrikeSite(index, site, failure == AttemptFailure::Unanswered);
    const std::lock_guard guard(lock_);
    if (failure == AttemptFailure::NeedPassword)
        askedPassword_[index] = true;
    Count(index);
}

// A 407 to a forwarded request counts only while an earlier tunnel request's password demand is
// still unanswered by a success.
void UpstreamPool::ForwardWantsPassword(std::size_t index, const std::string&)
{
    const std::lock_guard guard(lock_);
    if (askedPassword_[index])
        Count(index);
}

// An upstream already set aside stops counting. With maxFailures 3, the third own failure in a row
// sets it aside and queues it for a probe.
void UpstreamPool::Count(std::size_t index)
{
    if (setAside_[index] || ++failuresInRow_[index] < maxFailures_)
        return;
    SetAsideNow(index);
    // What is written of it is what the verify page says, not what the traffic showed.
    QueueSuspect(index);
}

void UpstreamPool::QueueSuspect(std::size_t index)
{
    lastSuspected_[index] = std::chrono::steady_clock::now();
    // Queued once however long nobody takes them, so the queue is never longer than the pool.
    if (std::find(suspects_.begin(), suspects_.end(), index) == suspects_.end())
        suspects_.push_back(index);
}

// Idempotent, so setAsideCount_ always equals the number of set flags.
void UpstreamPool::SetAsideNow(std::size_t index)
{
    if (setAside_[index])
        return;
    setAside_[index] = true;
    ++setAsideCount_;
}

// Not queued when already set aside, or when queued less than kSuspectProbeEvery ago; a default
// time point means it was never queued.
void UpstreamPool::Suspect(std::size_t index)
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard guard(lock_);
    if (setAside_[index] || (lastSuspected_[index] != std::chrono::steady_clock::time_point{} &&
                             now - lastSuspected_[index] < kSuspectProbeEvery))
        return;
    QueueSuspect(index);
}

// Empties the queue, and each entry is copied, so the caller can use it after the lock is let go.
std::vector<std::pair<std::size_t, ProxyServer>> UpstreamPool::TakeSuspects()
{
    const std::lock_guard guard(lock_);
    std::vector<std::pair<std::size_t, ProxyServer>> taken;
    for (const std::size_t index : std::exchange(suspects_, {}))
        taken.emplace_back(index, upstreams_[index]);
    return taken;
}

// Sets aside without touching the failure streak or queueing another probe.
void UpstreamPool::ProbeFailed(std::size_t index)
{
    const std::lock_guard guard(lock_);
    SetAsideNow(index);
}

void UpstreamPool::Learn(LearnedStatus learned)
{
    const std::lock_guard guard(lock_);
    unreported_.push_back(std::move(learned));
}

void UpstreamPool::ShareAside(std::vector<bool> aside)
{
    // Resized to the pool's size: missing indexes read as not set aside, extra ones are dropped.
    aside.resize(upstreams_.size());
    const std::lock_guard guard(lock_);
    sharedAside_ = std::move(aside);
}

// The index check covers upstreams Absorb appended after the last ShareAside.
bool UpstreamPool::Aside(std::size_t index) const
{
    return setAside_[index] || (index < sharedAside_.size() && sharedAside_[index]);
}

std::pair<ProxyServer, bool> UpstreamPool::EntryNow(std::size_t index) const
{
    const std::lock_guard guard(lock_);
    return {upstreams_[index], Aside(index)};
}

// A shared flag counts only where the pool's own flag is clear, so each upstream counts once.
// Example: own {1}, shared {1, 3}: two are set aside.
PoolCounts UpstreamPool::Counts() const
{
    const std::lock_guard guard(lock_);
    std::size_t aside = setAsideCount_;
    for (std::size_t i = 0; i < sharedAside_.size(); ++i)
        aside += sharedAside_[i] && !setAside_[i];
    return {upstreams_.size() - aside, aside};
}

std::vector<LearnedStatus> UpstreamPool::TakeLearned()
{
    const std::lock_guard guard(lock_);
    return std::exchange(unreported_, {});
}

// An empty or zero word does not filter. minSuccess is in percent; an upstream never checked fails
// any positive minimum, and the small 1e-9 lets a rate of exactly 0.5 meet a minimum of 50.
bool UpstreamMatches(const ProxyServer& entry, const UpstreamFacts& facts, const RouteWords& words)
{
    if (!words.type.empty() && !HeaderIs(words.type, entry.type))
        return false;
    if (!words.allowedTypes.empty() &&
        std::none_of(words.allowedTypes.begin(), words.allowedTypes.end(),
                     [&](const std::string& type) { return HeaderIs(type, entry.type); }))
        return false;
    if (!words.country.empty() && !HeaderIs(words.country, facts.facts.country))
        return false;
    if (!words.level.empty() && words.level != facts.facts.level)
        return false;
    if (words.minSuccess > 0 &&
        (!facts.history || facts.history->SuccessRate() * 100.0 + 1e-9 < words.minSuccess))
        return false;
    return true;
}

// Types that cannot carry a client's connection are dropped before the type filter is applied.
std::vector<ProxyServer> ServableUpstreams(const std::vector<ProxyServer>& entries,
                                           const std::vector<std::string>& types)
{
    std::vector<ProxyServer> servable;
    for (const ProxyServer& entry : entries) {
        if (!UpstreamKindOf(entry.type))
            continue;
        const bool wanted =
            types.empty() || std::any_of(types.begin(), types.end(), [&](const std::string& type) {
                return HeaderIs(type, entry.type);
            });
        if (wanted)
            servable.push_back(entry);
    }
    return servable;
}

} // namespace tessival::serve
