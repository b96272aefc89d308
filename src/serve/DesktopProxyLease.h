#pragma once

// The desktop's proxy lent to the served address while the desktop program serves, and given
// back: the setting it replaced is kept in the database before anything changes, so a program
// that ended without giving it back (a crash, a kill) gives it back at its next start.

#include <string>

namespace tessival {
class BrowserProxySettings;
class StoreDatabase;
} // namespace tessival

namespace tessival::serve {

// Makes `served` ("a.b.c.d:port") the desktop's proxy, keeping what was set before unless a
// lease is already held (its first setting is the one to give back). False when the setting or
// the database could not be written; nothing is lent then.
bool LendDesktopProxy(StoreDatabase& store, BrowserProxySettings& settings,
                      const std::string& served);

// Gives the setting back when one is lent: the kept proxy, or none when none was on. A setting
// the user changed meanwhile is theirs and stays. True when nothing is lent any more.
bool ReturnDesktopProxy(StoreDatabase& store, BrowserProxySettings& settings);

// The address the desktop's proxy is lent to; empty when it is not lent.
std::string LentDesktopProxy(StoreDatabase& store);

} // namespace tessival::serve
