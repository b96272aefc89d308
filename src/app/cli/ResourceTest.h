#pragma once

#include "app/cli/CliSession.h"
#include "core/AppState.h"

#include <set>
#include <string>
#include <vector>

namespace tessival::cli {

// What fetching a verify page directly (through no proxy) showed.
struct ResourceTest {
    std::string url;
    bool reachable = false;
    bool holdsString = false;
    bool stringLookedFor = true; // an ftp:// page is only reached: the check looks for no string
    std::string why;             // when not reachable

    bool Passed() const { return reachable && (holdsString || !stringLookedFor); }
};

// Fetches each resource's page with the check's timeouts.
std::vector<ResourceTest> TestResources(const std::vector<CheckResource>& resources,
                                        const CheckOptions& check, const std::string& caBundle);
// The authorities a check trusts beside the system's: `caBundle` (a run's --ca-bundle) when
// given, else the option check.ca-file; empty: the system's alone.
std::string TrustedCaFile(CliSession& session, const std::string& caBundle);
// "http://", "https://" or "ftp://": the scheme a verify URL serves.
std::string VerifyScheme(const std::string& url);
// The schemes of the verify pages that the checks of the list's entries fetch: an HTTP entry
// the http:// page, HTTPS the https://, FTP the ftp://, and a SOCKS entry the http:// page
// when the check verifies end to end. Every scheme for an empty list: nothing tells which.
std::set<std::string> VerifySchemesTheListNeeds(CliSession& session);
// The same fetch for the active resources that the list's entries are checked against.
std::vector<ResourceTest> TestActiveResources(CliSession& session, const std::string& caBundle);

} // namespace tessival::cli
