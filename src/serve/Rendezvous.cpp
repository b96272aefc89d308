#include "serve/Rendezvous.h"

namespace tessival::serve {

namespace {

// FNV-1a: fixed by definition, unlike std::hash, so every build and process agrees.
std::uint64_t Fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ULL)
{
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// splitmix64's finaliser: spreads FNV's weak low bits over the whole word.
std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

} // namespace

std::uint64_t RendezvousWeight(std::string_view session, const ProxyServer& upstream)
{
    return Mix(Fnv1a(AddressPortTypeText(upstream), Fnv1a(session) ^ 0x9e3779b97f4a7c15ULL));
}

std::optional<std::size_t>
RendezvousPick(std::string_view session, std::size_t count,
               const std::function<const ProxyServer&(std::size_t)>& entry,
               const std::function<bool(std::size_t)>& usable)
{
    std::optional<std::size_t> best;
    std::uint64_t bestWeight = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!usable(i))
            continue;
        const std::uint64_t weight = RendezvousWeight(session, entry(i));
        if (!best || weight > bestWeight) {
            best = i;
            bestWeight = weight;
        }
    }
    return best;
}

} // namespace tessival::serve
