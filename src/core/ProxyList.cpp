#include "core/ProxyList.h"

#include <algorithm>
#include <functional>

namespace tessival {

namespace {

std::size_t KeyHash(const ProxyServer& entry)
{
    const std::hash<std::string> text;
    std::size_t hash = (std::size_t{entry.address} << 16) ^ entry.port;
    for (const std::string* part : {&entry.type, &entry.user, &entry.password})
        hash = hash * 1000003u ^ text(*part);
    return hash;
}

} // namespace

bool Precedes(const ProxyServer& a, const ProxyServer& b, ProxySortKey key)
{
    switch (key) {
    case ProxySortKey::Type:
        return a.type < b.type;
    case ProxySortKey::Address:
        return a.address < b.address;
    case ProxySortKey::Port:
        return a.port < b.port;
    case ProxySortKey::User:
        return a.user < b.user;
    case ProxySortKey::Password:
        return a.password < b.password;
    case ProxySortKey::Result:
        return a.status < b.status || (a.status == b.status && a.time < b.time);
    case ProxySortKey::Remark:
        return a.remark < b.remark;
    }
    return false;
}

bool ProxyList::Find(const ProxyServer& entry, std::size_t* position) const
{
    if (indexStale_)
        RebuildIndex();
    const auto [first, last] = index_.equal_range(KeyHash(entry));
    for (auto it = first; it != last; ++it) {
        if (SameKey(entries_[it->second], entry)) {
            if (position)
                *position = it->second;
            return true;
        }
    }
    return false;
}

bool ProxyList::Append(ProxyServer entry)
{
    if (Find(entry))
        return false;
    entries_.push_back(std::move(entry));
    IndexAt(entries_.size() - 1);
    return true;
}

bool ProxyList::AddNew(const ProxyServer& entry)
{
    ProxyServer fresh = entry;
    fresh.ticked = 0;
    fresh.time = 0.0;
    fresh.status = ProxyStatus::NotChecked;
    return Append(std::move(fresh));
}

bool ProxyList::AddLoaded(const ProxyServer& entry)
{
    return Append(entry);
}

std::size_t ProxyList::CountMatching(ProxyFilter filter) const
{
    return std::count_if(entries_.begin(), entries_.end(),
                         [filter](const ProxyServer& e) { return MatchesFilter(e, filter); });
}

bool ProxyList::GetAt(std::size_t position, ProxyServer& out) const
{
    if (position >= entries_.size())
        return false;
    out = entries_[position];
    return true;
}

bool ProxyList::GetNthMatching(std::size_t n, ProxyFilter filter, ProxyServer& out) const
{
    for (const ProxyServer& entry : entries_) {
        if (MatchesFilter(entry, filter) && n-- == 0) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool ProxyList::FindFastestHttp(ProxyServer& out) const
{
    const ProxyServer* fastest = nullptr;
    for (const ProxyServer& entry : entries_) {
        if (entry.type != "HTTP" || entry.status != ProxyStatus::Working)
            continue;
        if (!fastest || entry.time < fastest->time)
            fastest = &entry;
    }
    if (!fastest)
        return false;
    out = ProxyServer{};
    out.type = fastest->type;
    out.address = fastest->address;
    out.port = fastest->port;
    out.time = fastest->time;
    out.status = ProxyStatus::Working;
    return true;
}

bool ProxyList::Replace(std::size_t position, const ProxyServer& entry)
{
    std::size_t match = 0;
    const bool keyHeld = Find(entry, &match);
    if (keyHeld && match != position)
        return false;
    if (position >= entries_.size())
        return false;
    ProxyServer& target = entries_[position];
    if (!keyHeld) {
        target.ticked = 0;
        target.type = entry.type;
        target.address = entry.address;
        target.port = entry.port;
        target.user = entry.user;
        target.password = entry.password;
        target.time = entry.time;
        target.status = ProxyStatus::NotChecked;
        // The old key's index slot now points at a different key; a rebuild keeps it simple.
        indexStale_ = true;
    }
    target.remark = entry.remark;
    return true;
}

bool ProxyList::UpdateResult(const ProxyServer& entry)
{
    std::size_t position = 0;
    if (!Find(entry, &position))
        return false;
    entries_[position].time = entry.time;
    entries_[position].status = entry.status;
    return true;
}

void ProxyList::SortBy(ProxySortKey key, SortDirection direction)
{
    if (direction == SortDirection::Ascending)
        std::stable_sort(
            entries_.begin(), entries_.end(),
            [key](const ProxyServer& a, const ProxyServer& b) { return Precedes(a, b, key); });
    else
        std::stable_sort(
            entries_.begin(), entries_.end(),
            [key](const ProxyServer& a, const ProxyServer& b) { return Precedes(b, a, key); });
    indexStale_ = true;
}

void ProxyList::SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                           SortDirection direction)
{
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        keys.emplace_back(textOf(entries_[i]), i);
    const bool ascending = direction == SortDirection::Ascending;
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    std::vector<ProxyServer> sorted;
    sorted.reserve(entries_.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(entries_[key.second]));
    entries_ = std::move(sorted);
    indexStale_ = true;
}

bool ProxyList::RemoveAt(std::size_t position)
{
    if (position >= entries_.size())
        return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    indexStale_ = true;
    return true;
}

void ProxyList::RemoveAll()
{
    entries_.clear();
    index_.clear();
    indexStale_ = false;
}

void ProxyList::RemoveNotWorking()
{
    std::erase_if(entries_, [](const ProxyServer& e) { return e.status != ProxyStatus::Working; });
    indexStale_ = true;
}

std::size_t ProxyList::RemoveIf(const std::function<bool(const ProxyServer&)>& remove)
{
    const std::size_t removed = std::erase_if(entries_, remove);
    if (removed > 0)
        indexStale_ = true;
    return removed;
}

bool ProxyList::SetTicked(std::size_t position, std::int32_t ticked)
{
    if (position >= entries_.size())
        return false;
    entries_[position].ticked = ticked;
    return true;
}

std::size_t ProxyList::CountTicked() const
{
    return std::count_if(entries_.begin(), entries_.end(),
                         [](const ProxyServer& e) { return e.ticked == 1; });
}

bool ProxyList::GetNthTicked(std::size_t n, ProxyServer& out) const
{
    for (const ProxyServer& entry : entries_) {
        if (entry.ticked == 1 && n-- == 0) {
            out = entry;
            return true;
        }
    }
    return false;
}

void ProxyList::TickFastest(std::size_t n)
{
    SortBy(ProxySortKey::Result, SortDirection::Ascending);
    for (std::size_t i = 0; i < entries_.size() && i < n; ++i) {
        if (entries_[i].status != ProxyStatus::Working)
            break;
        entries_[i].ticked = 1;
    }
}

std::size_t ProxyList::Retype(std::span<const std::pair<ProxyServer, ProxyServer>> changes)
{
    std::vector<bool> leaving(entries_.size(), false);
    std::size_t left = 0;
    for (const auto& [old, now] : changes) {
        std::size_t at = 0;
        if (!Find(old, &at) || leaving[at])
            continue;
        std::size_t holder = 0;
        if (Find(now, &holder) && holder != at) {
            entries_[holder].status = now.status;
            entries_[holder].time = now.time;
            leaving[at] = true;
            ++left;
            // No later change may find it, by either key.
            const auto [first, last] = index_.equal_range(KeyHash(entries_[at]));
            for (auto it = first; it != last; ++it) {
                if (it->second == at) {
                    index_.erase(it);
                    break;
                }
            }
            continue;
        }
        ProxyServer& entry = entries_[at];
        entry.type = now.type;
        entry.status = now.status;
        entry.time = now.time;
        // The old key's slot stays until the next rebuild; Find compares keys, so it finds
        // nothing there.
        IndexAt(at);
    }
    if (left > 0) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!leaving[i] && kept != i)
                entries_[kept] = std::move(entries_[i]);
            kept += leaving[i] ? 0 : 1;
        }
        entries_.resize(kept);
        indexStale_ = true;
    }
    return left;
}

void ProxyList::IndexAt(std::size_t position) const
{
    index_.emplace(KeyHash(entries_[position]), position);
}

void ProxyList::RebuildIndex() const
{
    index_.clear();
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        IndexAt(i);
    indexStale_ = false;
}

} // namespace tessival
