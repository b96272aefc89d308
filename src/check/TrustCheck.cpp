#include "check/TrustCheck.h"

#include "check/JudgeProbe.h"
#include "core/Ipv4.h"
#include "geo/CountryLookup.h"
#include "store/OpenStore.h"

#include <arpa/inet.h>
#include <chrono>

namespace tessival {

std::int64_t UnixNow()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string CountryOfAddress(const CountryLookup* countries, const std::string& address)
{
    in_addr parsed{};
    if (!countries || inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return {};
    return countries->Country(ntohl(parsed.s_addr));
}

TrustSession OpenTrustSession(const std::filesystem::path& home, StoreWait wait)
{
    TrustSession session;
    session.store = OpenStore(home, session.note, std::move(wait));
    session.run.options = session.store ? LoadTrustOptions(*session.store) : TrustOptions{};
    if (session.store && !CreateHistoryTables(*session.store))
        session.note = "the database " + session.store->Path().string() + " cannot be written";
    session.run.history = session.store ? LoadHistoryOptions(*session.store) : HistoryOptions{};
    session.run.store = session.store.get();
    session.countries =
        OpenCountryLookup(session.run.options.countryDatabase, &session.countryNote);
    session.run.countries = session.countries.get();
    return session;
}

bool PrepareTrust(ProbeConfig& config, TrustRun& trust, std::string& note)
{
    config.endToEnd = trust.options.endToEnd;
    trust.ownAddress.clear();
    note.clear();
    if (trust.options.judgeUrl.empty())
        return true;
    const JudgeAnswer answer = FetchJudgeDirect(config, trust.options.judgeUrl);
    if (!answer.echo) {
        note = "the judge " + trust.options.judgeUrl +
               " could not tell our own address: " + answer.error;
        return false;
    }
    trust.ownAddress = answer.echo->remoteAddress;
    return true;
}

void TakeJudgeAnswer(const TrustRun& trust, const JudgeAnswer& answer, TrustedResult& result)
{
    if (!answer.echo)
        return; // the proxy passed; only what the judge would have told is missing
    result.level = JudgeLevel(*answer.echo, trust.ownAddress);
    result.facts.level = std::string(LevelText(result.level));
    result.facts.exitAddress = answer.echo->remoteAddress;
    result.facts.country = CountryOfAddress(trust.countries, result.facts.exitAddress);
}

FactBatch::FactBatch(StoreDatabase* store, std::size_t size, const HistoryOptions* history)
    : store_(store)
    , size_(size == 0 ? 1 : size)
    , history_(history)
{
}

FactBatch::~FactBatch()
{
    Flush();
}

void FactBatch::Add(const ProxyServer& entry, EntryFacts facts)
{
    if (!store_)
        return;
    const std::lock_guard guard(lock_);
    pending_.emplace_back(entry, std::move(facts));
    if (pending_.size() >= size_)
        FlushLocked();
}

void FactBatch::Add(const ProxyServer& entry, EntryFacts facts, HistoryCheck check)
{
    if (!store_)
        return;
    const std::lock_guard guard(lock_);
    if (history_)
        pendingChecks_.emplace_back(entry, std::move(check));
    pending_.emplace_back(entry, std::move(facts));
    if (pending_.size() >= size_)
        FlushLocked();
}

bool FactBatch::Flush()
{
    const std::lock_guard guard(lock_);
    return FlushLocked();
}

bool FactBatch::FlushLocked()
{
    if (store_ && !pending_.empty() && !store_->InTransaction([this](sqlite3* db) {
            return WriteEntryFactsIn(*store_, db, pending_) &&
                   (pendingChecks_.empty() ||
                    AppendHistoryIn(*store_, db, pendingChecks_, *history_, UnixNow()));
        }))
        failed_ = true;
    pending_.clear();
    pendingChecks_.clear();
    return !failed_;
}

} // namespace tessival
