#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"
#include "core/ProxyList.h"
#include "core/RunGate.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

class ListObserver;

inline constexpr int kProxyColumnCount = 7;

// The text of one column of the proxy list view (0 "Type" to 6 "--Remark--").
std::string ProxyColumnText(const ProxyServer& entry, int column);

// A proxy block not read into a list yet: bytes of a settings file known to be a whole block
// in the writer's own form.
struct DeferredProxyBlock {
    std::shared_ptr<const std::string> file;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::string_view Bytes() const { return std::string_view(*file).substr(begin, end - begin); }
};

// Owns the proxy list, the check options and the active check set, and keeps the proxy list
// view in step with the list.
class CTessivalDoc final {
public:
    CTessivalDoc();

    // A deferred block is read into the list the first time anyone asks for it.
    ProxyList& Proxies() { return List(); }
    const ProxyList& Proxies() const { return List(); }

    // Replaces the list by a block read only when the list is asked for: a command that never
    // looks at the list does not pay for reading a million entries.
    void DeferProxies(DeferredProxyBlock block);
    // The block while it is still unread; saving writes these bytes back as they are.
    const DeferredProxyBlock* Deferred() const { return deferred_ ? &*deferred_ : nullptr; }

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
    std::size_t CountTickedProxies() const { return List().CountTicked(); }
    // "a.b.c.d:port" of the n-th ticked entry.
    bool GetTickedAddress(std::size_t n, std::string& out) const;

    CheckOptions GetCheckOptions() const { return checkOptions_; }
    // By the check options' accept rule, which takes every value unchanged.
    void SetCheckOptions(const CheckOptions& options, const ActiveCheckSet& activeChecks);
    const ActiveCheckSet& ActiveChecks() const { return activeChecks_; }

private:
    ProxyList& List() const;

    mutable ProxyList proxies_;
    mutable std::optional<DeferredProxyBlock> deferred_;
    ActiveCheckSet activeChecks_;
    CheckOptions checkOptions_;
    ListObserver* view_ = nullptr;
    mutable std::mutex mutex_;
    mutable RunGate runs_;
};

} // namespace tessival
