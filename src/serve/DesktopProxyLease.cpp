/*
 * Points the desktop's browser proxy at a served address and puts it back later. Both what it was
 * lent to and what it was before are kept as rows in the store's options table, written before the
 * setting changes. Returning restores the earlier setting only while the browser still points at
 * the lent address, then clears the lent row.
 */
#include "serve/DesktopProxyLease.h"

#include "store/StoreDatabase.h"
#include "store/TrustOptions.h"
#include "system/BrowserProxySettings.h"

#include <sqlite3.h>
#include <utility>

namespace tessival::serve {

namespace {

constexpr std::string_view kLentTo = "desktop-proxy.lent-to";
// "on HOST:PORT" or "off".
constexpr std::string_view kPrevious = "desktop-proxy.previous";

// The option's value, or an empty string when the statement fails or no row exists; an empty
// lent-to means nothing is lent.
std::string ReadOption(StoreDatabase& store, std::string_view name)
{
    return store.Read([&](sqlite3* db) {
        Statement read(db, "SELECT value FROM options WHERE name = ?1");
        if (!read.Valid() || read.Bind(1, name).Step() != SQLITE_ROW)
            return std::string();
        return read.Text(0);
    });
}

} // namespace

std::string LentDesktopProxy(StoreDatabase& store)
{
    return ReadOption(store, kLentTo);
}

bool LendDesktopProxy(StoreDatabase& store, BrowserProxySettings& settings,
                      const std::string& served)
{
    if (!CreateOptionsTable(store))
        return false;
    // With a lease already held, the saved previous setting stays, so lending again does not
    // overwrite the setting from before the first lease.
    const bool held = !LentDesktopProxy(store).empty();
    std::string previous = ReadOption(store, kPrevious);
    if (!held) {
        const auto now = settings.QueryBrowserProxy();
        previous = now ? "on " + *now : "off";
    }
    // Kept before the setting changes: a crash right after must still find it.
    const std::pair<std::string_view, std::string_view> lent[] = {{kPrevious, previous},
                                                                  {kLentTo, served}};
    if (!WriteOptionRows(store, lent))
        return false;
    if (settings.SetBrowserProxy(served))
        return true;
    // The setting did not change: a new lease is undone, while a held one keeps its rows.
    if (!held) {
        const std::pair<std::string_view, std::string_view> none[] = {{kLentTo, ""}};
        WriteOptionRows(store, none);
    }
    return false;
}

bool ReturnDesktopProxy(StoreDatabase& store, BrowserProxySettings& settings)
{
    const std::string lentTo = LentDesktopProxy(store);
    if (lentTo.empty())
        return true;
    const std::string previous = ReadOption(store, kPrevious);
    // A proxy that no longer points at the lent address is left alone, but the lease is still
    // cleared; "on HOST:PORT" is restored without its first three characters.
    if (settings.QueryBrowserProxy() == lentTo) {
        const bool back = previous.starts_with("on ") ? settings.SetBrowserProxy(previous.substr(3))
                                                      : settings.RemoveBrowserProxy();
        if (!back)
            return false;
    }
    const std::pair<std::string_view, std::string_view> none[] = {{kLentTo, ""}};
    return WriteOptionRows(store, none);
}

} // namespace tessival::serve
