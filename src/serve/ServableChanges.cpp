/*
 * Remembers the status and check time last seen for each upstream, keyed by its address, port,
 * type and credentials. Fresh returns only the working, servable entries whose status or time
 * differs from what was remembered. The constructor seeds that memory with what serving started
 * from, so those entries are not offered again until they change.
 */
#include "serve/ServableChanges.h"

#include "serve/UpstreamPool.h"

namespace tessival::serve {

namespace {

std::string EntryKey(const ProxyServer& entry)
{
    return std::to_string(entry.address) + ':' + std::to_string(entry.port) + '@' + entry.type +
           '\n' + entry.user + '\n' + entry.password;
}

std::string EntryState(const ProxyServer& entry)
{
    return std::to_string(static_cast<std::uint32_t>(entry.status)) + '/' +
           std::to_string(entry.time);
}

} // namespace

ServableChanges::ServableChanges(std::vector<std::string> types,
                                 const std::vector<ProxyServer>& serving)
    : types_(std::move(types))
{
    for (const ProxyServer& entry : serving)
        known_[EntryKey(entry)] = EntryState(entry);
}

std::vector<ProxyServer> ServableChanges::Fresh(const std::vector<ProxyServer>& list)
{
    std::vector<ProxyServer> working;
    for (const ProxyServer& entry : list) {
        if (MatchesFilter(entry, ProxyFilter::Working))
            working.push_back(entry);
    }
    std::vector<ProxyServer> fresh;
    for (ProxyServer& entry : ServableUpstreams(working, types_)) {
        // A new key gets an empty state, which never equals a status/time text, so an entry seen
        // for the first time is always fresh.
        std::string& state = known_[EntryKey(entry)];
        const std::string now = EntryState(entry);
        if (state == now)
            continue;
        state = now;
        fresh.push_back(std::move(entry));
    }
    return fresh;
}

} // namespace tessival::serve
