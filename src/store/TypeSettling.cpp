/*
 * Settles marked entries during an import and applies the result once it ends. Found rebuilds each
 * typed entry's bare form under bareType and records it only when the snapshot marks that form.
 * Apply retypes the matching list entries, merging into a typed entry already present, and reports
 * which marked entries were settled; ForgetSettled then drops their marks and writes empty facts
 * for them.
 */
#include "store/TypeSettling.h"

#include "store/EntryFacts.h"

#include <set>
#include <tuple>

namespace tessival {

TypeSettling::TypeSettling(TypeMarkSnapshot marks, std::string bareType)
    : marks_(std::move(marks))
    , bareType_(std::move(bareType))
{
}

void TypeSettling::Found(const ProxyServer& typed, bool taken)
{
    if (marks_.Empty())
        return;
    ProxyServer bare;
    bare.type = bareType_;
    bare.address = typed.address;
    bare.port = typed.port;
    bare.user = typed.user;
    bare.password = typed.password;
    // Only address, port, user and password are carried over, so the check matches the key the
    // entry had when marked.
    if (marks_.Marked(bare))
        found_.push_back({std::move(bare), typed, taken});
}

TypeSettling::Outcome TypeSettling::Apply(ProxyStore& list)
{
    Outcome outcome;
    std::vector<std::pair<ProxyServer, ProxyServer>> changes;
    std::set<std::tuple<std::uint32_t, std::uint16_t, std::string, std::string>> seen;
    for (const Candidate& found : found_) {
        // The first typed line of a server decides; a mark whose entry left the list is stale.
        if (!seen.emplace(found.bare.address, found.bare.port, found.bare.user, found.bare.password)
                 .second ||
            !list.Find(found.bare))
            continue;
        ProxyServer now = found.typed;
        std::size_t holder = 0;
        const bool sameKey = SameKey(found.bare, found.typed);
        // When the typed entry is already listed under another key, its current state is kept;
        // otherwise status and time are reset, since they came from a check under the wrong type.
        if (!sameKey && list.Find(found.typed, &holder)) {
            // The typed entry keeps what it has; the marked one only leaves.
            list.GetAt(holder, now);
        } else {
            now.status = ProxyStatus::NotChecked;
            now.time = 0.0;
        }
        changes.emplace_back(found.bare, now);
        outcome.settled.push_back(found.bare);
        if (!sameKey && found.taken)
            ++outcome.mergedNew;
    }
    // Cleared so a second Apply changes nothing.
    found_.clear();
    outcome.left = list.Retype(changes);
    return outcome;
}

bool ForgetSettled(StoreDatabase& store, std::span<const ProxyServer> settled)
{
    if (settled.empty())
        return true;
    std::vector<std::pair<ProxyServer, EntryFacts>> cleared;
    cleared.reserve(settled.size());
    for (const ProxyServer& entry : settled)
        cleared.emplace_back(entry, EntryFacts{});
    // Facts are cleared only after the marks were forgotten; a failed forget writes no facts.
    return ForgetTypeUnknown(store, settled) && WriteEntryFacts(store, cleared);
}

} // namespace tessival
