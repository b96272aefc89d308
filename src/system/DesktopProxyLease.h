#pragma once

// The desktop's proxy lent to the desktop program's served address, and given back. The whole
// setting it replaced is recorded before anything changes, in the user's config folder whichever
// data folder is open, so that a program that ended without giving it back (a crash, a kill) is
// made good by the next start of either program, or by `tessival-cli browser-proxy restore`.
// A lock held for as long as the lease tells a live holder from a dead one.

#include "system/BrowserProxySettings.h"

#include <filesystem>
#include <string>

namespace tessival {

class DesktopProxyLease final {
public:
    // `folder` holds the record and its lock: DefaultFolder() but in tests.
    explicit DesktopProxyLease(std::filesystem::path folder = DefaultFolder());
    // Keeps the record: only Return ends a lease, so an end without it is given back later.
    ~DesktopProxyLease();
    DesktopProxyLease(const DesktopProxyLease&) = delete;
    DesktopProxyLease& operator=(const DesktopProxyLease&) = delete;

    // $XDG_CONFIG_HOME/tessival; empty without a home folder.
    static std::filesystem::path DefaultFolder();

    // Makes `served` ("a.b.c.d:port") the proxy of `settings`, recording the whole setting
    // first unless this lease is already held (its first setting is the one to give back).
    // False, with the reason in `error`, when another running program holds a lease or the
    // setting or the record could not be written; nothing is lent then.
    bool Lend(BrowserProxySettings& settings, const std::string& served, std::string& error);
    // Gives the setting back when this lease holds one; a setting the user changed meanwhile is
    // theirs and stays. True when nothing is lent any more.
    bool Return(BrowserProxySettings& settings);
    // The address the proxy is lent to; empty when it is not.
    const std::string& LentTo() const { return lentTo_; }

private:
    bool LendLocked(BrowserProxySettings& settings, const std::string& served,
                    const std::string& holder, std::string& error);
    void Release();

    std::filesystem::path folder_;
    int lock_ = -1;
    std::string lentTo_;
    ProxySettingSnapshot previous_;
};

// What a start found of a lease whose holder ended without giving it back.
struct AbandonedLease {
    enum class Outcome {
        None,          // no lease recorded
        GivenBack,     // the setting before it is in force again
        Kept,          // the user changed the setting meanwhile: it stays, the lease is gone
        HolderRunning, // a running program holds it
        Failed,        // the setting could not be given back; the record stays for a retry
    };
    Outcome outcome = Outcome::None;
    std::string lentTo;
    std::string where; // the settings' Describe()
};

// Gives back a lease that no running program holds, through `settings` when it is the kind the
// lease was taken from, else through that kind's settings in this session.
AbandonedLease GiveBackAbandonedLease(const std::filesystem::path& folder,
                                      BrowserProxySettings* settings = nullptr);

// One line for the user about `found`; empty for None and HolderRunning.
std::string AbandonedLeaseText(const AbandonedLease& found);

} // namespace tessival
