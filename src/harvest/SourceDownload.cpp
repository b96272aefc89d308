#include "harvest/SourceDownload.h"

#include "core/TessivalDoc.h"
#include "core/WebResourceList.h"
#include "store/StoreDatabase.h"
#include "store/TrustOptions.h"
#include "store/TypeSettling.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>

namespace tessival {

namespace {

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using EntryKey = std::tuple<std::uint32_t, std::uint16_t, std::string, std::string, std::string>;

EntryKey FullKeyOf(const ProxyServer& entry)
{
    return {entry.address, entry.port, entry.type, entry.user, entry.password};
}

// Calls `seen` with each entry of the list that holds the server of `entry` (its address,
// port and login) under one of the types a check can give it. By lookups, not a pass over the
// list: a run's pages may be few beside a list of millions.
template <typename Seen>
void ForEachTypeOfServer(const ProxyList& list, const ProxyServer& entry, Seen seen)
{
    ProxyServer probe = entry;
    std::size_t position = 0;
    for (const std::string_view type : kProxyTypes) {
        probe.type = type;
        if (list.Find(probe, &position) && list.GetAt(position, probe))
            seen(probe);
        probe = entry;
    }
}

// A bare entry whose server the list holds under another type already (a check found its
// type before) is no new entry: it leaves the list again and is no longer untyped. Returns
// the keys of the entries that left.
std::set<EntryKey> DropRetypedAgain(CTessivalDoc& doc, std::vector<ProxyServer>& untyped)
{
    std::set<EntryKey> dropped;
    doc.Store().Read([&](const ProxyList& list) {
        for (const ProxyServer& entry : untyped) {
            bool retyped = false;
            ForEachTypeOfServer(list, entry, [&](const ProxyServer& held) {
                retyped = retyped || held.type != entry.type;
            });
            if (retyped)
                dropped.insert(FullKeyOf(entry));
        }
    });
    if (dropped.empty())
        return dropped;
    // The run has ended: nobody else adds to the list between the read and the removal.
    doc.Store().RemoveIf(
        [&](const ProxyServer& entry) { return dropped.contains(FullKeyOf(entry)); });
    std::erase_if(untyped,
                  [&](const ProxyServer& entry) { return dropped.contains(FullKeyOf(entry)); });
    return dropped;
}

// Gives marked entries the type a typed line named, and takes out the bare entries whose
// server has a type already; returns the keys of those taken out. Out of memory, the entries
// stay as the pages gave them, so that the sources' records are still written.
std::set<EntryKey> SettleTypes(SourceDownload& download, TypeSettling& settling, CTessivalDoc& doc,
                               StoreDatabase* store, std::vector<ProxyServer>* untyped)
{
    try {
        const TypeSettling::Outcome typed = settling.Apply(doc.Store());
        download.settled = typed.settled.size();
        // A typed entry that took a marked one's place is no new entry either.
        download.tally.added -= std::min<std::uint64_t>(download.tally.added, typed.mergedNew);
        // A mark that could not be forgotten leaves the entry to the check's detection.
        if (store)
            ForgetSettled(*store, typed.settled);

        // With type detection on, a bare line of a server whose type is known is not new.
        const bool detecting = store && untyped && LoadTrustOptions(*store).detectType;
        std::set<EntryKey> dropped =
            detecting ? DropRetypedAgain(doc, *untyped) : std::set<EntryKey>{};
        download.tally.added -= std::min<std::uint64_t>(download.tally.added, dropped.size());
        return dropped;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

SourceDownload DownloadSources(const WebResourceList& resources, CTessivalDoc& doc,
                               JobMonitor& monitor, StoreDatabase* store,
                               const RefreshOptions& options, std::string caBundle,
                               std::vector<ProxyServer>* untyped)
{
    SourceDownload download;
    auto known =
        store ? ReadAllSourceHealth(*store) : std::unordered_map<std::string, SourceHealth>{};
    WebResourceList enabled;
    enabled.SetDownloadOptions(resources.GetDownloadOptions());
    for (std::size_t row = 0; row < resources.Count(); ++row) {
        const WebResource& resource = resources.At(row);
        const auto record = known.find(resource.url);
        if (record != known.end() && record->second.disabled)
            ++download.disabled;
        else
            enabled.AppendLoaded(resource);
    }
    if (enabled.Count() == 0) {
        download.tally.started = true; // every source is disabled: nothing to do, done
        return download;
    }
    // A typed line may name the type of an entry marked before this run.
    TypeSettling settling;
    if (store)
        settling = TypeSettling(
            TypeMarkSnapshot::Read(std::shared_ptr<StoreDatabase>(store, [](StoreDatabase*) {})),
            enabled.GetDownloadOptions().defaultProxyType);
    download.tally = RunDownload(
        enabled, doc, monitor, std::move(caBundle), untyped,
        [&settling](const ProxyServer& entry, bool taken) { settling.Found(entry, taken); },
        options.maxEntriesPerPage);
    if (!download.tally.started)
        return download;
    const std::set<EntryKey> dropped = SettleTypes(download, settling, doc, store, untyped);

    const std::int64_t now = Now();
    for (std::size_t row = 0; row < enabled.Count(); ++row) {
        PageReport& page = download.tally.pages.at(row);
        if (!page.done)
            continue; // never taken before Stop: its record stays as it was
        for (std::size_t i = 0; !dropped.empty() && i < page.found.size(); ++i) {
            if (page.added > 0 && dropped.contains(FullKeyOf(page.found[i])))
                --page.added;
        }
        const std::string& url = enabled.At(row).url;
        // The page named each of them once already.
        std::vector<ProxyServer>& entries = download.entries[url];
        entries = std::move(page.found);
        const PageResult result{page.answered, page.outcome, entries.size(), page.added};
        SourceHealth health = AfterDownload(known[url], result, now, options.disableAfterFailures);
        ++download.sources;
        download.found += entries.size();
        if (health.consecutiveFailures > 0)
            ++download.failed;
        if (health.disabled)
            ++download.disabled;
        download.health[url] = std::move(health);
    }
    RenewWorkingShares(download, doc, store);
    return download;
}

bool RenewWorkingShares(SourceDownload& download, const CTessivalDoc& doc, StoreDatabase* store)
{
    doc.Store().Read([&](const ProxyList& list) {
        for (auto& [url, health] : download.health) {
            std::uint64_t seen = 0;
            std::uint64_t working = 0;
            for (const ProxyServer& entry : download.entries[url]) {
                // The server counts once, working when some checked entry of it works.
                bool checked = false;
                bool works = false;
                ForEachTypeOfServer(list, entry, [&](const ProxyServer& held) {
                    checked = checked || held.status != ProxyStatus::NotChecked;
                    works = works || held.status == ProxyStatus::Working;
                });
                seen += checked ? 1 : 0;
                working += works ? 1 : 0;
            }
            health.workingPercent.reset();
            if (seen > 0)
                health.workingPercent =
                    static_cast<std::uint32_t>((working * 100 + seen / 2) / seen);
        }
    });
    return !store || WriteSourceHealth(*store, download.health);
}

bool EnableSource(StoreDatabase& store, const std::string& url)
{
    auto all = ReadAllSourceHealth(store);
    const auto record = all.find(url);
    if (record == all.end())
        return true;
    record->second.disabled = false;
    record->second.consecutiveFailures = 0;
    return WriteSourceHealth(store, {{url, record->second}});
}

} // namespace tessival
