#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"
#include "core/ProxyList.h"
#include "core/RunGate.h"

#include <functional>
#include <mutex>
#include <string>

namespace tessival {

class ListObserver;

inline constexpr int kProxyColumnCount = 7;

// The text of one column of the proxy list view (0 "Type" to 6 "--Remark--").
std::string ProxyColumnText(const ProxyServer& entry, int column);

// Owns the proxy list, the check options and the active check set, and keeps the proxy list
// view in step with the list.
class CTessivalDoc final {
public:
    CTessivalDoc();

    ProxyList& Proxies() { return proxies_; }
    const ProxyList& Proxies() const { return proxies_; }

    // Guards the list while the workers of a run change it: they hold it around each change
    // (after the run's own lock), and a view that reads rows during a run holds it around each
    // read. Outside runs only the user-interface thread touches the list.
    std::mutex& Mutex() const { return mutex_; }

    // The run in progress on this document, if any: every run holds it while it lasts.
    RunGate& Runs() const { return runs_; }

    // nullptr detaches the view.
    void SetView(ListObserver* view) { view_ = view; }

    bool AddAndShow(const ProxyServer& entry);
    void RefreshView();
    bool EditAt(std::size_t position, const ProxyServer& entry);
    bool DeleteAt(std::size_t position);
    void DeleteAllProxies();
    void DeleteNotWorking();
    // A column outside 0 to 6 only refreshes.
    void SortByColumn(int column, SortDirection direction);
    void SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                    SortDirection direction);
    bool SetTickedAt(std::size_t position, std::int32_t ticked);
    std::size_t CountTickedProxies() const { return proxies_.CountTicked(); }
    // "a.b.c.d:port" of the n-th ticked entry.
    bool GetTickedAddress(std::size_t n, std::string& out) const;

    CheckOptions GetCheckOptions() const { return checkOptions_; }
    // Takes every value unchanged.
    void SetCheckOptions(const CheckOptions& options, const ActiveCheckSet& activeChecks);
    const ActiveCheckSet& ActiveChecks() const { return activeChecks_; }

private:
    ProxyList proxies_;
    ActiveCheckSet activeChecks_;
    CheckOptions checkOptions_;
    ListObserver* view_ = nullptr;
    mutable std::mutex mutex_;
    mutable RunGate runs_;
};

} // namespace tessival
