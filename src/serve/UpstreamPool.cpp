#include "serve/UpstreamPool.h"

#include "serve/FrontReader.h"

#include <algorithm>

namespace tessival::serve {

UpstreamPool::UpstreamPool(std::vector<ProxyServer> upstreams, std::unique_ptr<PickRule> rule,
                           std::uint32_t maxFailures)
    : upstreams_(std::move(upstreams))
    , rule_(std::move(rule))
    , maxFailures_(std::max<std::uint32_t>(maxFailures, 1))
    , failuresInRow_(upstreams_.size(), 0)
    , setAside_(upstreams_.size(), false)
    , askedPassword_(upstreams_.size(), false)
{
    for (const ProxyServer& entry : upstreams_)
        kinds_.push_back(UpstreamKindOf(entry.type).value_or(UpstreamKind::Http));
}

std::optional<std::size_t> UpstreamPool::Pick(const std::vector<std::size_t>& tried)
{
    std::vector<bool> usable;
    {
        const std::lock_guard guard(lock_);
        usable.assign(setAside_.begin(), setAside_.end());
    }
    usable.flip();
    for (const std::size_t index : tried)
        usable[index] = false;
    return rule_->Pick(upstreams_, usable);
}

void UpstreamPool::Succeeded(std::size_t index)
{
    const std::lock_guard guard(lock_);
    failuresInRow_[index] = 0;
    askedPassword_[index] = false;
}

void UpstreamPool::Failed(std::size_t index, AttemptFailure failure, const std::string& why)
{
    if (failure == AttemptFailure::Refused || failure == AttemptFailure::Unanswered)
        return;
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
