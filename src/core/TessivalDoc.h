#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"
#include "core/ProxyStore.h"
#include "core/RunGate.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tessival {

inline constexpr int kProxyColumnCount = 7;

// The text of one column of the proxy list view (0 "Type" to 6 "Remark").
std::string ProxyColumnText(const ProxyServer& entry, int column);

// The list's store beside the state that is not the list: the check options, the active check
// set and the run gate. The list's own changes go through Store(); the calls below are the
// user's commands on it.
class CTessivalDoc final {
public:
    CTessivalDoc();

    ProxyStore& Store() { return store_; }
    const ProxyStore& Store() const { return store_; }

    void DeferProxies(DeferredProxyBlock block) { store_.Defer(std::move(block)); }

    // The run in progress on this document, if any: every run holds it while it lasts.
    RunGate& Runs() const { return runs_; }

    bool AddAndShow(const ProxyServer& entry) { return store_.AddNew(entry); }
    bool EditAt(std::size_t position, const ProxyServer& entry)
    {
        return store_.Replace(position, entry);
    }
    bool DeleteAt(std::size_t position) { return store_.RemoveAt(position); }
    void DeleteAllProxies() { store_.RemoveAll(); }
    void DeleteNotWorking() { store_.RemoveNotWorking(); }
    // A column outside 0 to 6 changes nothing.
    void SortByColumn(int column, SortDirection direction);
    void SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                    SortDirection direction)
    {
        store_.SortByText(textOf, direction);
    }
    bool SetTickedAt(std::size_t position, std::int32_t ticked)
    {
        return store_.SetTicked(position, ticked);
    }
    std::size_t CountTickedProxies() const { return store_.CountTicked(); }
    // "a.b.c.d:port" of the n-th ticked entry.
    bool GetTickedAddress(std::size_t n, std::string& out) const;

    CheckOptions GetCheckOptions() const { return checkOptions_; }
    // By the check options' accept rule, which takes every value unchanged.
    void SetCheckOptions(const CheckOptions& options, const ActiveCheckSet& activeChecks);
    const ActiveCheckSet& ActiveChecks() const { return activeChecks_; }

private:
    ProxyStore store_;
    ActiveCheckSet activeChecks_;
    CheckOptions checkOptions_;
    mutable RunGate runs_;
};

} // namespace tessival
