#pragma once

#include "core/AppState.h"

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
// The same for the active resources only.
std::vector<ResourceTest> TestActiveResources(const AppState& state, const std::string& caBundle);

} // namespace tessival::cli
