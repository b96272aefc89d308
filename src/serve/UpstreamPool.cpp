#include "serve/UpstreamPool.h"

#include "serve/FrontReader.h"

#include <algorithm>
#include <unordered_map>

namespace tessival::serve {

UpstreamPool::UpstreamPool(std::vector<ProxyServer> upstreams, std::unique_ptr<PickRule> rule,
                           std::uint32_t maxFailures, std::vector<UpstreamFacts> facts)
    : rule_(std::move(rule))
    , maxFailures_(std::max<std::uint32_t>(maxFailures, 1))
{
    facts.resize(upstreams.size());
    for (std::size_t i = 0; i < upstreams.size(); ++i)
        Append(std::move(upstreams[i]), std::move(facts[i]));
}

void UpstreamPool::Append(ProxyServer entry, UpstreamFacts facts)
{
    kinds_.push_back(UpstreamKindOf(entry.type).value_or(UpstreamKind::Http));
    upstreams_.push_back(std::move(entry));
    facts_.push_back(std::move(facts));
    stats_.emplace_back();
    failuresInRow_.push_back(0);
    setAside_.push_back(false);
    askedPassword_.push_back(false);
}

bool UpstreamPool::Matches(std::size_t index, const RouteWords& words) const
{
    if (!words.type.empty() && !HeaderIs(words.type, upstreams_[index].type))
        return false;
    const UpstreamFacts& facts = facts_[index];
    if (!words.country.empty() && !HeaderIs(words.country, facts.facts.country))
        return false;
    if (!words.level.empty() && words.level != facts.facts.level)
        return false;
    if (words.minSuccess > 0 &&
        (!facts.history || facts.history->SuccessRate() * 100.0 + 1e-9 < words.minSuccess))
        return false;
    return true;
}

bool UpstreamPool::SetAside(std::size_t index) const
{
    const std::lock_guard guard(lock_);
    return setAside_[index];
}

std::optional<std::size_t> UpstreamPool::Pick(const std::vector<std::size_t>& tried,
                                              const RouteWords* words)
{
    std::vector<bool> usable;
    {
        const std::lock_guard guard(lock_);
        usable.assign(setAside_.begin(), setAside_.end());
    }
    usable.flip();
    for (const std::size_t index : tried)
        usable[index] = false;
    if (words && words->Filters()) {
        for (std::size_t i = 0; i < usable.size(); ++i) {
            if (usable[i] && !Matches(i, *words))
                usable[i] = false;
        }
    }
    return rule_->Pick(upstreams_, usable);
}

bool UpstreamPool::AnyLeft(const std::vector<std::size_t>& tried, const RouteWords* words) const
{
    const std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < upstreams_.size(); ++i) {
        if (setAside_[i] || std::find(tried.begin(), tried.end(), i) != tried.end())
            continue;
        if (!words || Matches(i, *words))
            return true;
    }
    return false;
}

bool UpstreamPool::AnyMatches(const RouteWords& words) const
{
    for (std::size_t i = 0; i < upstreams_.size(); ++i) {
        if (Matches(i, words))
            return true;
    }
    return false;
}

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
    if (!anyOffered_.load(std::memory_order_relaxed))
        return;
    const std::lock_guard guard(lock_);
    std::unordered_map<std::string, std::size_t> known;
    const auto key = [](const ProxyServer& entry) {
        return std::to_string(entry.address) + ':' + std::to_string(entry.port) + '@' + entry.type +
               '\n' + entry.user + '\n' + entry.password;
    };
    for (std::size_t i = 0; i < upstreams_.size(); ++i)
        known.emplace(key(upstreams_[i]), i);
    for (auto& [entry, facts] : std::exchange(offered_, {})) {
        const auto found = known.find(key(entry));
        if (found == known.end()) {
            known.emplace(key(entry), upstreams_.size());
            Append(std::move(entry), std::move(facts));
            continue;
        }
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

std::vector<ProxyServer> UpstreamPool::SetAsideEntries() const
{
    const std::lock_guard guard(lock_);
    std::vector<ProxyServer> aside;
    for (std::size_t i = 0; i < setAside_.size(); ++i) {
        if (setAside_[i])
            aside.push_back(upstreams_[i]);
    }
    return aside;
}

void UpstreamPool::Succeeded(std::size_t index)
{
    ++stats_[index].served;
    const std::lock_guard guard(lock_);
    failuresInRow_[index] = 0;
    askedPassword_[index] = false;
}

void UpstreamPool::Failed(std::size_t index, AttemptFailure failure, const std::string& why)
{
    if (failure == AttemptFailure::Refused || failure == AttemptFailure::Unanswered)
        return;
    ++stats_[index].failures;
    const std::lock_guard guard(lock_);
    if (failure == AttemptFailure::NeedPassword)
        askedPassword_[index] = true;
    Count(index, failure, why);
}

void UpstreamPool::ForwardWantsPassword(std::size_t index, const std::string& why)
{
    const std::lock_guard guard(lock_);
    if (askedPassword_[index])
        Count(index, AttemptFailure::NeedPassword, why);
}

void UpstreamPool::Count(std::size_t index, AttemptFailure failure, const std::string& why)
{
    if (setAside_[index] || ++failuresInRow_[index] < maxFailures_)
        return;
    setAside_[index] = true;
    ++setAsideCount_;
    SetAsideUpstream aside;
    aside.entry = upstreams_[index];
    aside.status = failure == AttemptFailure::NeedPassword ? ProxyStatus::NeedPassword
                                                           : ProxyStatus::NotConnected;
    aside.reason = "served: set aside after " + std::to_string(failuresInRow_[index]) +
                   " failures in a row (" + why + ")";
    unreported_.push_back(std::move(aside));
}

PoolCounts UpstreamPool::Counts() const
{
    const std::lock_guard guard(lock_);
    return {upstreams_.size() - setAsideCount_, setAsideCount_};
}

std::vector<SetAsideUpstream> UpstreamPool::TakeSetAside()
{
    const std::lock_guard guard(lock_);
    return std::exchange(unreported_, {});
}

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
