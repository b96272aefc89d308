#include "app/cli/ServeProbes.h"

#include "app/cli/ServeUpstreams.h"
#include "check/CheckVerdict.h"
#include "check/Probes.h"
#include "core/TessivalDoc.h"
#include "serve/StoredUpstreamFacts.h"

#include <algorithm>

namespace tessival::cli {

namespace {

std::string EntryKey(const ProxyServer& entry)
{
    return std::to_string(entry.address) + ':' + std::to_string(entry.port) + '@' + entry.type +
           '\n' + entry.user + '\n' + entry.password;
}

} // namespace

ServeProbes::ServeProbes(const CTessivalDoc& doc, std::filesystem::path home,
                         serve::UpstreamPool& pool)
    : doc_(doc)
    , home_(std::move(home))
    , pool_(pool)
{
}

ServeProbes::~ServeProbes()
{
    cut_ = true;
    Join();
}

void ServeProbes::Finish(std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline && !(Idle() && queued_.empty())) {
        Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    cut_ = true;
    Join();
}

void ServeProbes::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void ServeProbes::Queue(std::optional<std::size_t> index, ProxyServer entry)
{
    // One probe of an entry a round; one already in the pool is probed as its upstream.
    const std::string key = EntryKey(entry);
    const auto queued = std::find_if(queued_.begin(), queued_.end(),
                                     [&](const Item& item) { return EntryKey(item.entry) == key; });
    if (queued == queued_.end())
        queued_.push_back({index, std::move(entry)});
    else if (index)
        queued->index = index;
}

void ServeProbes::Start()
{
    if (queued_.empty() || !done_.load())
        return;
    Join();
    done_ = false;
    thread_ = std::thread([this, items = std::exchange(queued_, {})]() mutable {
        Run(std::move(items));
        done_ = true;
    });
}

void ServeProbes::Run(std::vector<Item> items)
{
    ProbeConfig config;
    const CheckOptions& options = doc_.GetCheckOptions();
    if (!PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, doc_.ActiveChecks(),
                       config))
        return;
    std::vector<ProxyServer> passed;
    for (Item& item : items) {
        if (cut_.load())
            break;
        // The list's status as this session last saw or wrote it.
        ProxyServer known = item.index ? pool_.EntryNow(*item.index).first : item.entry;
        const bool aside = item.index && pool_.EntryNow(*item.index).second;
        const std::string key = EntryKey(item.entry);
        const auto wrote = written_.find(key);
        const ProxyStatus listed = wrote != written_.end() ? wrote->second : known.status;

        ProxyServer probed = item.entry;
        probed.status = ProxyStatus::NotChecked;
        CheckVerdict verdict;
        ProbeProxy(config, probed, verdict);
        if (verdict.Working()) {
            if (listed != ProxyStatus::Working) {
                pool_.Learn({item.entry, ProxyStatus::Working, {}, verdict.seconds});
                written_[key] = ProxyStatus::Working;
            }
            if (aside || !item.index) {
                probed.status = ProxyStatus::Working;
                probed.time = verdict.seconds;
                passed.push_back(std::move(probed));
            }
            continue;
        }
        if (item.index)
            pool_.ProbeFailed(*item.index);
        if (listed != verdict.status) {
            pool_.Learn({item.entry, verdict.status, verdict.reason, 0.0});
            written_[key] = verdict.status;
        }
    }
    FinishProbes(config);
    if (passed.empty())
        return;
    auto facts = serve::ReadUpstreamFacts(home_, passed);
    // The reason the list may still hold is the failure this probe just overturned.
    for (serve::UpstreamFacts& one : facts)
        one.facts.reason.clear();
    pool_.Offer(std::move(passed), std::move(facts));
}

} // namespace tessival::cli
