/*
 * Free helpers for one proxy entry: the key comparison that decides what counts as a duplicate,
 * the status filter used by counts and searches, and the texts shown for an entry's result and
 * address.
 */
#include "core/ProxyServer.h"

#include "core/Ipv4.h"
#include "core/TextFormat.h"

namespace tessival {

bool SameKey(const ProxyServer& a, const ProxyServer& b)
{
    // All five key fields must match exactly, while ticked flag, time, status and remark play no
    // part, so two entries that differ only in their result are the same entry.
    return a.address == b.address && a.port == b.port && a.type == b.type && a.user == b.user &&
           a.password == b.password;
}

bool MatchesFilter(const ProxyServer& entry, ProxyFilter filter)
{
    return MatchesFilter(entry.status, filter);
}

bool MatchesFilter(ProxyStatus status, ProxyFilter filter)
{
    switch (filter) {
    case ProxyFilter::All:
        return true;
    case ProxyFilter::Working:
        return status == ProxyStatus::Working;
    case ProxyFilter::NotWorking:
        return status != ProxyStatus::Working;
    }
    // A filter read from the settings file can hold any number: one that names none selects
    // nothing.
    return false;
}

std::string StatusText(const ProxyServer& entry)
{
    switch (entry.status) {
    case ProxyStatus::Working:
        // Only a working entry shows its time; every other status shows a fixed label, whatever
        // time it holds.
        return FormatFixed1(entry.time);
    case ProxyStatus::NeedPassword:
        return "Need Password";
    case ProxyStatus::NotMatched:
        return "Not Matched";
    case ProxyStatus::NotChecked:
        return "Not Checked";
    case ProxyStatus::NotConnected:
        return "Not Connected";
    default:
        return "Unknown";
    }
}

std::string AddressPortText(const ProxyServer& entry)
{
    return FormatIpv4(entry.address) + ':' + std::to_string(entry.port);
}

std::string AddressPortTypeText(const ProxyServer& entry)
{
    return AddressPortText(entry) + '@' + entry.type;
}

} // namespace tessival
