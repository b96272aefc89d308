/*
 * Readies a check run's extras and gathers what each proxy's check yields. OpenTrustSession opens
 * the database, the options and history limits it holds, and the country lookup, and points the
 * TrustRun at them; PrepareTrust then copies options into the probe configuration, learns the
 * verify pages and the target's certificate directly and picks the judge. During the run
 * TakeTargetVerdict and TakeJudgeAnswer fold each proxy's answers into its result, and FactBatch
 * commits facts in batches from a writer thread of its own.
 */
#include "check/TrustCheck.h"

#include "check/DirectFetch.h"
#include "check/JudgeProbe.h"
#include "core/Ipv4.h"
#include "geo/CountryLookup.h"
#include "store/OpenStore.h"

#include <arpa/inet.h>
#include <chrono>
#include <utility>

namespace tessival {

std::int64_t UnixNow()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string CountryOfAddress(const CountryLookup* countries, const std::string& address)
{
    in_addr parsed{};
    // inet_pton returns 1 only for a valid dotted IPv4 address; otherwise, or with no lookup, the
    // country is empty. ntohl puts the address in host order for the lookup.
    if (!countries || inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return {};
    return countries->Country(ntohl(parsed.s_addr));
}

TrustSession OpenTrustSession(const std::filesystem::path& home, StoreWait wait)
{
    TrustSession session;
    session.store = OpenStore(home, session.note, std::move(wait));
    session.run.options = session.store ? LoadTrustOptions(*session.store) : TrustOptions{};
    // A store that opened but cannot take the history tables replaces any earlier note; its
    // options are still used.
    if (session.store && !CreateHistoryTables(*session.store))
        session.note = "the database " + session.store->Path().string() + " cannot be written";
    session.run.history = session.store ? LoadHistoryOptions(*session.store) : HistoryOptions{};
    // The run points into objects owned by the session's unique_ptrs, so these pointers stay valid
    // when the session is moved out.
    session.run.store = session.store.get();
    session.countries =
        OpenCountryLookup(session.run.options.countryDatabase, &session.countryNote);
    session.run.countries = session.countries.get();
    return session;
}

namespace {

// The judges in order; the first that tells our own address serves the run.
bool ChooseJudge(const ProbeConfig& config, TrustRun& trust, std::string& note)
{
    const std::vector<std::string> urls = JudgeUrls(trust.options.judgeUrl);
    // No judge configured is no failure; the run just has no own address.
    if (urls.empty())
        return true;
    std::string failures;
    for (const std::string& url : urls) {
        const JudgeAnswer answer = FetchJudgeDirect(config, url);
        if (answer.echo) {
            trust.judgeUrl = url;
            trust.ownAddress = answer.echo->remoteAddress;
            return true;
        }
        failures += (failures.empty() ? "" : "; ") + url + ": " + answer.error;
    }
    note = (urls.size() == 1 ? "the judge could not tell our own address, so no levels: "
                             : "no judge could tell our own address, so no levels: ") +
           failures;
    return false;
}

TrustRun::VerifyPage LearnVerifyPage(const ProbeConfig& config, const std::string& url,
                                     std::vector<std::string>* notes)
{
    TrustRun::VerifyPage page;
    const DirectPage first = FetchPageDirect(config, url);
    // A page that answered with any status and no TLS complaint counts as verifying directly even
    // when it was not fetched whole.
    page.verifiesDirectly = first.fetched || (first.status != 0 && !first.tlsUntrusted);
    page.fetchedDirectly = first.fetched;
    if (!first.fetched) {
        if (notes)
            notes->push_back("the verify page " + url + " cannot be fetched directly (" +
                             first.error + "), so no proxy is checked for altering it");
        return page;
    }
    // Only when both fetches give the same print is page.stable set.
    const DirectPage second = FetchPageDirect(config, url);
    if (second.fetched && second.print == first.print)
        page.stable = first.print;
    else if (notes)
        notes->push_back("the verify page " + url +
                         " changes from one fetch to the next, so no proxy is checked for "
                         "altering it");
    return page;
}

} // namespace

bool PrepareTrust(ProbeConfig& config, TrustRun& trust, std::string& note,
                  std::vector<std::string>* pageNotes)
{
    config.endToEnd = trust.options.endToEnd;
    // A CA bundle already in the configuration wins over the one in the options.
    if (config.caBundle.empty())
        config.caBundle = trust.options.caFile;
    // Everything learnt is cleared first, so a TrustRun prepared again keeps nothing from before.
    trust.ownAddress.clear();
    trust.judgeUrl.clear();
    trust.httpPage = {};
    trust.httpsPage = {};
    trust.target.reset();
    note.clear();
    if (trust.options.endToEnd) {
        if (trust.comparePages) {
            trust.httpPage =
                LearnVerifyPage(config, TargetUrl("http", config.httpTarget, true), pageNotes);
            trust.httpsPage =
                LearnVerifyPage(config, TargetUrl("https", config.httpsTarget, true), pageNotes);
        }
        if (!trust.options.targetUrl.empty()) {
            TargetCheck target;
            target.url = trust.options.targetUrl;
            target.pattern = std::make_shared<const SearchPattern>(trust.options.targetString);
            target.status = trust.options.targetStatus;
            if (target.url.starts_with("https:")) {
                const DirectPage direct = FetchPageDirect(config, target.url);
                // An https target is fetched directly once, so that an untrusted certificate seen
                // through a proxy can later be told apart as interception.
                target.verifiesDirectly = direct.status != 0 && !direct.tlsUntrusted;
            }
            trust.target = std::move(target);
        }
    }
    return ChooseJudge(config, trust, note);
}

void TakeTargetVerdict(const CheckVerdict& target, TrustedResult& result)
{
    // facts.target is always set; the verdict is overwritten only on failure, so a passing target
    // leaves the verify page's verdict in place.
    result.facts.target = target.Working() ? "passed" : "failed";
    if (target.Working())
        return;
    result.verdict.status = target.status;
    result.verdict.failure = target.failure;
    result.verdict.reason = target.reason;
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

namespace {

// Batches the writer may be behind by before a loop waits for it.
constexpr std::size_t kQueuedBatches = 16;

} // namespace

FactBatch::FactBatch(StoreDatabase* store, std::size_t size, const HistoryOptions* history)
    : store_(store)
    , size_(size == 0 ? 1 : size)
    , history_(history)
{
}

FactBatch::~FactBatch()
{
    // Finish hands over and waits for everything first; only then is the writer told to stop, and
    // it returns once the queue is empty.
    Finish();
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable())
        writer_.join();
}

void FactBatch::Add(const ProxyServer& entry, EntryFacts facts)
{
    if (!store_)
        return;
    std::unique_lock guard(lock_);
    pending_.facts.emplace_back(entry, std::move(facts));
    if (pending_.facts.size() >= size_)
        HandOver(guard);
}

void FactBatch::Add(const ProxyServer& entry, EntryFacts facts, HistoryCheck check)
{
    if (!store_)
        return;
    std::unique_lock guard(lock_);
    // Without history options the check is dropped and only the facts are kept.
    if (history_)
        pending_.checks.emplace_back(entry, std::move(check));
    pending_.facts.emplace_back(entry, std::move(facts));
    if (pending_.facts.size() >= size_)
        HandOver(guard);
}

bool FactBatch::Flush()
{
    std::unique_lock guard(lock_);
    HandOver(guard);
    // No waiting, so the result tells only of writes finished so far.
    return !failed_;
}

bool FactBatch::Finish()
{
    std::unique_lock guard(lock_);
    HandOver(guard);
    // writing_ matters: the queue is already empty while the writer still commits what it took.
    changed_.wait(guard, [this] { return queued_.empty() && !writing_; });
    return !failed_;
}

void FactBatch::HandOver(std::unique_lock<std::mutex>& guard)
{
    if (!store_ || pending_.facts.empty())
        return;
    // Waits, with the lock released, while the queue is full, so a loop far ahead of the disk
    // slows to its pace.
    changed_.wait(guard, [this] { return queued_.size() < kQueuedBatches; });
    queued_.push_back(std::exchange(pending_, {}));
    // The writer starts with the first batch handed over, so a run that writes nothing never
    // starts one.
    if (!writer_.joinable())
        writer_ = std::thread([this] { Write(); });
    changed_.notify_all();
}

void FactBatch::Write()
{
    // The run commits often; no commit waits for the disk (see UseWriteAheadLog).
    store_->UseWriteAheadLog();
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stopping_ || !queued_.empty(); });
        // Woken with stopping_ set and nothing queued, the writer ends; queued work is still
        // written first.
        if (queued_.empty())
            return;
        std::deque<Batch> taken = std::exchange(queued_, {});
        // Set before the lock is dropped so Finish cannot see an empty queue while these batches
        // are unwritten.
        writing_ = true;
        changed_.notify_all(); // room in the queue
        // The lock is released for the transaction so Add can keep filling and queuing batches
        // meanwhile.
        guard.unlock();
        // Everything that queued up while the last transaction ran goes in one.
        const bool written = store_->InTransaction([&](sqlite3* db) {
            for (const Batch& batch : taken) {
                if (!WriteEntryFactsIn(*store_, db, batch.facts) ||
                    (!batch.checks.empty() &&
                     !AppendHistoryIn(*store_, db, batch.checks, *history_, UnixNow())))
                    return false;
            }
            return true;
        });
        guard.lock();
        writing_ = false;
        // Once any transaction failed, failed_ stays set.
        failed_ = failed_ || !written;
        changed_.notify_all();
    }
}

} // namespace tessival
