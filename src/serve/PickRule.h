#pragma once

#include "core/OptionRegistry.h"
#include "core/ProxyServer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace tessival::serve {

// Which upstream the next attempt goes through. `usable[i]` says whether candidate i may be
// picked now (not set aside, not yet tried for this client).
class PickRule {
public:
    virtual ~PickRule() = default;
    virtual std::optional<std::size_t> Pick(const std::vector<ProxyServer>& candidates,
                                            const std::vector<bool>& usable) = 0;
};

// The names the command line and the options know, in the order they list them.
inline constexpr const auto& kPickRuleNames = kPickRuleChoices;

// A higher score is a better upstream; it sees the entry as the list holds it.
using ScoreFunction = std::function<double(const ProxyServer&)>;

// The rule of that name; nothing for an unknown name. "score" without a score function picks
// as "fastest" does (the last check's time), which is what a score knows before there is one.
std::unique_ptr<PickRule> MakePickRule(std::string_view name, ScoreFunction score = {});

} // namespace tessival::serve
