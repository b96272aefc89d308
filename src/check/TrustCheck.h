#pragma once

// What a check run adds when the options beside the settings file are in play: the reason of
// every failure, the judge (exit address and anonymity level) and the country of each proxy
// that passed, and the facts written to the database in batches.

#include "check/CheckVerdict.h"
#include "check/PageDigest.h"
#include "check/Probes.h"
#include "check/TargetProbe.h"
#include "geo/CountryLookup.h"
#include "history/CheckHistory.h"
#include "history/HistoryOptions.h"
#include "judge/JudgeEcho.h"
#include "store/EntryFacts.h"
#include "store/StoreDatabase.h"
#include "store/TrustOptions.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessival {

struct TrustRun {
    TrustOptions options;
    HistoryOptions history;                   // retries, eviction, what the history keeps
    StoreDatabase* store = nullptr;           // where the facts go; may be null
    const CountryLookup* countries = nullptr; // may be null: no country
    // Learnt from the judge at the start of the run; empty: no judge, or it failed.
    std::string ownAddress;
    std::string judgeUrl; // the judge that answered
    // Fetch the verify pages directly and compare every proxy's copy with them; off only where
    // the cost of the comparison is measured.
    bool comparePages = true;
    // A verify page as fetched directly at the start of the run, twice: the fingerprint when
    // both fetches agreed (a page that changes by itself is not compared), and whether its
    // certificate verifies from here.
    struct VerifyPage {
        std::optional<PageFingerprint> stable;
        bool verifiesDirectly = false;
        bool fetchedDirectly = false; // a 2xx came whole, without a login
    };
    VerifyPage httpPage;
    VerifyPage httpsPage;
    std::optional<TargetCheck> target; // the user's target, when one is set
};

// What a check run of the data folder `home` needs for the options beside its settings file:
// the database (a damaged one kept aside and a fresh one started; `note` says so), the
// options it holds, and the country database they name.
struct TrustSession {
    std::unique_ptr<StoreDatabase> store;
    std::unique_ptr<CountryLookup> countries;
    TrustRun run;
    std::string note;        // about the database, for the user
    std::string countryNote; // why no country can be told, if so
};
TrustSession OpenTrustSession(const std::filesystem::path& home, StoreWait wait = {});

// Before the workers start: the options into the probe configuration, the judges asked
// directly in order until one tells our own address, and, checking end to end, the verify
// pages fetched directly twice. False when judges are configured but none could tell our own
// address; `note` then says why (the run goes on without levels). `pageNotes`: what the run
// says once about verify pages it cannot compare.
bool PrepareTrust(ProbeConfig& config, TrustRun& trust, std::string& note,
                  std::vector<std::string>* pageNotes = nullptr);

struct TrustedResult {
    CheckVerdict verdict;
    EntryFacts facts;
    AnonymityLevel level = AnonymityLevel::Unknown;
};

// The target's verdict into a result that passed its verify page.
void TakeTargetVerdict(const CheckVerdict& target, TrustedResult& result);

struct JudgeAnswer;
// What the judge told of a proxy that passed, into its result: level, exit address, country.
void TakeJudgeAnswer(const TrustRun& trust, const JudgeAnswer& answer, TrustedResult& result);

// The country of a dotted address; empty without a lookup or for what is no IPv4 address.
std::string CountryOfAddress(const CountryLookup* countries, const std::string& address);
// Seconds since 1970, as the facts keep the time of a check.
std::int64_t UnixNow();

// Facts and history checks waiting to be written. Full batches go to a writer thread of their
// own through a bounded queue (a loop that gets far ahead waits for it), so the run's loops
// never wait for the disk; the writer takes what has queued up as one transaction, with the
// database in write-ahead logging.
class FactBatch final {
public:
    // `history`: the limits of the history the checks go into; null keeps no history.
    explicit FactBatch(StoreDatabase* store, std::size_t size = 512,
                       const HistoryOptions* history = nullptr);
    ~FactBatch(); // writes what is left
    FactBatch(const FactBatch&) = delete;
    FactBatch& operator=(const FactBatch&) = delete;

    void Add(const ProxyServer& entry, EntryFacts facts);
    // The facts, and the check into the entry's history.
    void Add(const ProxyServer& entry, EntryFacts facts, HistoryCheck check);
    // Hands what waits to the writer without waiting for it. False when a write failed so far
    // (the facts of that batch are lost; the lists are not).
    bool Flush();
    // Hands over what waits and returns once everything handed over is written.
    bool Finish();

private:
    struct Batch {
        std::vector<std::pair<ProxyServer, EntryFacts>> facts;
        HistoryBatch checks;
    };
    void HandOver(std::unique_lock<std::mutex>& guard);
    void Write();

    StoreDatabase* store_;
    std::size_t size_;
    const HistoryOptions* history_;
    std::mutex lock_;
    std::condition_variable changed_;
    Batch pending_;
    std::deque<Batch> queued_;
    bool writing_ = false; // the writer holds batches taken from the queue
    bool stopping_ = false;
    bool failed_ = false;
    std::thread writer_;
};

} // namespace tessival
