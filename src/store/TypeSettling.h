#pragma once

// A typed line ("http://a.b.c.d:port", "a.b.c.d:port@SOCKS5") for an entry marked "type
// unknown" tells its type: the entry takes it, its failure from a check under the wrong type
// goes, and so does its mark. Where the list holds the typed entry already, the marked one
// merges into it, as a check's detection does.

#include "core/ProxyStore.h"
#include "store/TypeMarks.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tessival {

class TypeSettling final {
public:
    TypeSettling() = default; // settles nothing
    // `marks` as read before the import; `bareType`: the type its bare lines get.
    TypeSettling(TypeMarkSnapshot marks, std::string bareType);

    // Each typed entry the text gave, and whether the list took it as new. Callers serialize.
    void Found(const ProxyServer& typed, bool taken);

    struct Outcome {
        std::vector<ProxyServer> settled; // each as it was keyed when marked
        std::size_t mergedNew = 0;        // of them, merged into a typed entry added just now
        std::size_t left = 0;             // of them, merged into a typed entry: they left
    };
    // Into the list, once the import has ended.
    Outcome Apply(ProxyStore& list);

private:
    struct Candidate {
        ProxyServer bare;
        ProxyServer typed;
        bool taken = false;
    };
    TypeMarkSnapshot marks_;
    std::string bareType_;
    std::vector<Candidate> found_;
};

// The marks of settled entries forgotten, and their facts with them: a reason from a check as
// the wrong type is stale. False when they could not be written.
bool ForgetSettled(StoreDatabase& store, std::span<const ProxyServer> settled);

} // namespace tessival
