/*
 * Starts and stops the rotating proxy gateway from the window and keeps it fed. SetServing reads
 * the serve options from the database and plans the gateway. It then builds an UpstreamPool from
 * the document's matching entries and runs ServeServer on its own thread until stop_ is set. While
 * serving, a one-second timer drives Poll: it updates the label, offers entries new to the
 * document, starts a background recheck of set-aside upstreams when due, and writes what the pool
 * learned back. The desktop proxy can point at the gateway only while serving, and Stop returns it
 * first.
 */
#include "ui/serve/ServeToggle.h"

#include "check/RecheckEntries.h"
#include "core/AppState.h"
#include "history/ReliabilityRanking.h"
#include "serve/GatewayPlan.h"
#include "serve/LearnedWriteBack.h"
#include "serve/ServeOptions.h"
#include "serve/StoredUpstreamFacts.h"
#include "store/OpenStore.h"
#include "ui/BrowserProxyCommands.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace tessival::ui {

namespace {

constexpr int kPollMs = 1000;

QString CountsText(const serve::ServeCounts& counts)
{
    return QStringLiteral("open %1, served %2, failed %3; upstreams %4 in use, %5 set aside")
        .arg(counts.open)
        .arg(counts.served)
        .arg(counts.failed)
        .arg(counts.upstreams.inUse)
        .arg(counts.upstreams.setAside);
}

} // namespace

ServeToggle::ServeToggle(QWidget* window, AppState& state, std::filesystem::path home,
                         std::function<void()> refreshView)
    : QObject(window)
    , window_(window)
    , state_(state)
    , home_(std::move(home))
    , refreshView_(std::move(refreshView))
    , label_(new QLabel(window))
    , timer_(new QTimer(this))
{
    label_->setObjectName(QStringLiteral("serveLabel"));
    label_->setContentsMargins(0, 0, 16, 0);
    label_->hide();
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &ServeToggle::Poll);
}

ServeToggle::~ServeToggle()
{
    Stop();
}

bool ServeToggle::SetServing(bool on)
{
    if (!on) {
        Stop();
        return true;
    }
    if (Serving())
        return true;
    serve::ServeOptions options;
    serve::ScoreFunction score;
    std::string note;
    // Without a home folder or an openable store the default options are used. A score function is
    // built only for the "score" pick rule.
    if (!home_.empty()) {
        if (std::shared_ptr<StoreDatabase> store = OpenStore(home_, note)) {
            options = serve::LoadServeOptions(*store);
            if (options.pick == "score")
                score = HistoryScore(HistorySnapshot::Read(store));
        }
    }
    std::string error;
    // The plan supplies the entry filter, accepted types, limits, credentials and admin token used
    // below.
    const auto plan = serve::PlanGateway(options, {}, error);
    if (!plan) {
        ShowMessage(window_, QStringLiteral("Serve Working Proxies Error!\n") +
                                 QString::fromStdString(error));
        return false;
    }
    std::vector<ProxyServer> entries;
    state_.doc.Store().Read([&](const ProxyList& list) {
        ProxyServer entry;
        for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
            if (MatchesFilter(entry, plan->filter))
                entries.push_back(entry);
        }
    });
    auto upstreams = serve::ServableUpstreams(entries, plan->types);
    if (upstreams.empty()) {
        ShowMessage(window_, QStringLiteral("No working HTTP, HTTPS, SOCKS4 or SOCKS5 proxy server "
                                            "to serve.\nCheck the list first."));
        return false;
    }
    // changes_ records the types and upstreams the pool started with, which later Fresh calls
    // compare the document against.
    changes_ = std::make_unique<serve::ServableChanges>(plan->types, upstreams);
    auto facts = home_.empty() ? std::vector<serve::UpstreamFacts>{}
                               : serve::ReadUpstreamFacts(home_, upstreams);
    pool_ = std::make_unique<serve::UpstreamPool>(std::move(upstreams),
                                                  serve::MakePickRule(options.pick, score),
                                                  options.maxFailures, std::move(facts));
    serve::ServeLimits limits = plan->limits;
    // A positive connect timeout from the check options overrides the plan's; zero keeps the
    // plan's.
    if (const auto connect = state_.doc.GetCheckOptions().connectTimeoutMs; connect > 0)
        limits.connectTimeoutMs = connect;
    auto server = std::make_unique<serve::ServeServer>(*pool_, plan->credentials, limits);
    // The admin listener opens only when an admin address is set. Either failure leaves its reason
    // in error.
    const bool listening = server->Listen(options.listen, error) &&
                           (options.adminListen.empty() ||
                            server->ListenAdmin(options.adminListen, plan->adminToken, {}, error));
    if (!listening) {
        // The server is released first, ahead of the pool it was built on, and all three are
        // cleared so nothing half-built remains.
        server.reset();
        pool_.reset();
        changes_.reset();
        ShowMessage(window_, QStringLiteral("Serve Working Proxies Error!\n") +
                                 QString::fromStdString(error));
        return false;
    }
    recheckEvery_ = std::chrono::minutes(options.recheckMinutes);
    nextRecheck_ = std::chrono::steady_clock::now() + recheckEvery_;
    server_ = std::move(server);
    // stop_ is cleared before the thread starts, because an earlier Stop left it set.
    stop_ = false;
    thread_ = std::thread([this] { server_->Serve(stop_); });
    timer_->start();
    label_->show();
    Poll();
    emit ServingChanged(true);
    return true;
}

void ServeToggle::SetDesktopProxySettings(BrowserProxySettings* settings)
{
    desktopProxy_ = settings;
    // A lease left from an earlier run is given back as soon as the setting is known. Its text is
    // capitalised and shown as a status note.
    const AbandonedLease found =
        GiveBackAbandonedLease(DesktopProxyLease::DefaultFolder(), settings);
    if (const std::string text = AbandonedLeaseText(found); !text.empty()) {
        QString note = QString::fromStdString(text);
        note[0] = note[0].toUpper();
        ShowStatusNote(window_, note);
    }
}

bool ServeToggle::UseAsDesktopProxy(bool on)
{
    if (on == DesktopProxyInUse())
        return true;
    if (on) {
        const std::string served =
            Serving() ? server_->Address() + ":" + std::to_string(server_->Port()) : std::string();
        // error is preset for the two cases where Lend is never reached.
        std::string error = desktopProxy_ ? "not serving" : "no desktop proxy setting";
        if (!Serving() || !desktopProxy_ || !lease_.Lend(*desktopProxy_, served, error)) {
            ShowMessage(window_, QStringLiteral("Set Desktop Proxy Error!\n") +
                                     QString::fromStdString(error));
            return false;
        }
        ShowStatusNote(window_, DesktopProxySetText(served, *desktopProxy_) +
                                    QStringLiteral(" until serving stops"));
    } else if (!desktopProxy_ || !lease_.Return(*desktopProxy_)) {
        ShowMessage(window_, QStringLiteral("Remove Desktop Proxy Error!"));
        return false;
    } else {
        ShowStatusNote(window_,
                       QStringLiteral("The desktop's proxy setting is back as it was in %1")
                           .arg(QString::fromStdString(desktopProxy_->Describe())));
    }
    emit DesktopProxyChanged(on);
    return true;
}

void ServeToggle::Stop()
{
    if (!Serving())
        return;
    if (DesktopProxyInUse()) {
        // One that cannot be given back now stays recorded for the next start.
        lease_.Return(*desktopProxy_);
        emit DesktopProxyChanged(false);
    }
    // Set stop_, join the server thread and then the recheck thread, which also watches stop_.
    // Only after both are joined are the pool and server reset.
    stop_ = true;
    thread_.join();
    if (recheck_.joinable())
        recheck_.join();
    timer_->stop();
    Poll(); // what it learned last
    server_.reset();
    pool_.reset();
    changes_.reset();
    label_->clear();
    label_->hide();
    emit SummaryChanged({});
    emit ServingChanged(false);
}

QString ServeToggle::Summary() const
{
    if (!server_)
        return {};
    return QStringLiteral("Serving %1:%2: %3")
        .arg(QString::fromStdString(server_->Address()))
        .arg(server_->Port())
        .arg(CountsText(server_->Counts()));
}

void ServeToggle::Poll()
{
    if (!server_)
        return;
    const QString summary = Summary();
    label_->setText(summary);
    emit SummaryChanged(summary);
    OfferFreshEntries();
    // Rechecks follow the interval from options.recheckMinutes, counted from the poll that started
    // the last one.
    if (const auto now = std::chrono::steady_clock::now(); now >= nextRecheck_) {
        StartRecheck();
        nextRecheck_ = now + recheckEvery_;
    }
    // What the pool set aside since the last poll goes into the document, refreshing the view if
    // any entry changed. Its reasons are then written to the store.
    const auto aside = pool_->TakeLearned();
    if (aside.empty())
        return;
    if (serve::ApplyLearned(state_.doc, aside) > 0 && refreshView_)
        refreshView_();
    std::string note;
    if (!home_.empty()) {
        if (auto store = OpenStore(home_, note))
            serve::WriteLearnedReasons(*store, aside);
    }
}

void ServeToggle::OfferFreshEntries()
{
    std::vector<ProxyServer> list;
    state_.doc.Store().Read([&](const ProxyList& entries) {
        ProxyServer entry;
        for (std::size_t i = 0; entries.GetAt(i, entry); ++i)
            list.push_back(entry);
    });
    // Every poll copies the whole list to find entries not yet offered. With no home folder the
    // facts are default-constructed, one per entry.
    auto fresh = changes_->Fresh(list);
    if (fresh.empty())
        return;
    auto facts = home_.empty() ? std::vector<serve::UpstreamFacts>(fresh.size())
                               : serve::ReadUpstreamFacts(home_, fresh);
    pool_->Offer(std::move(fresh), std::move(facts));
}

// Off the window's thread, with the check options as they are now; one at a time.
void ServeToggle::StartRecheck()
{
    std::vector<ProxyServer> aside;
    for (auto& [index, entry] : pool_->SetAsideEntries())
        aside.push_back(std::move(entry));
    // A recheck still running makes this turn do nothing. A finished one is joined before a new
    // thread replaces it.
    if (aside.empty() || !recheckDone_.load())
        return;
    if (recheck_.joinable())
        recheck_.join();
    recheckDone_ = false;
    // The thread holds its own copies of the check options and active checks, so later changes do
    // not reach a running recheck. Entries that pass are offered back to the pool.
    recheck_ = std::thread([this, aside = std::move(aside), options = state_.doc.GetCheckOptions(),
                            checks = state_.doc.ActiveChecks()]() mutable {
        auto passed = RecheckEntries(options, checks, std::move(aside), stop_);
        if (!passed.empty()) {
            auto facts = home_.empty() ? std::vector<serve::UpstreamFacts>(passed.size())
                                       : serve::ReadUpstreamFacts(home_, passed);
            pool_->Offer(std::move(passed), std::move(facts));
        }
        recheckDone_ = true;
    });
}

} // namespace tessival::ui
