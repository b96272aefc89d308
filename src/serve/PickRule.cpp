/*
 * Rules that choose the next upstream: round-robin, uniform random, and best-by-score. Each one
 * considers only candidates whose `usable` flag is set, so `usable` must hold an entry for every
 * candidate. MakePickRule maps a rule name to one of these rules.
 */
#include "serve/PickRule.h"

namespace tessival::serve {

namespace {

class RoundRobin final : public PickRule {
public:
    std::optional<std::size_t> Pick(const std::vector<ProxyServer>& candidates,
                                    const std::vector<bool>& usable) override
    {
        for (std::size_t step = 0; step < candidates.size(); ++step) {
            // After the list shrinks, next_ may point past its end; the modulo wraps it. With 4
            // candidates, next_ 3 and only candidate 0 usable, step 1 reaches 0, returns it and
            // sets next_ to 1.
            const std::size_t at = (next_ + step) % candidates.size();
            if (usable[at]) {
                next_ = at + 1;
                return at;
            }
        }
        // No usable candidate was found in a full turn.
        return std::nullopt;
    }

private:
    std::size_t next_ = 0;
};

// The best by a measure; the earlier one wins a tie.
class Best final : public PickRule {
public:
    explicit Best(ScoreFunction score)
        : score_(std::move(score))
    {
    }
    std::optional<std::size_t> Pick(const std::vector<ProxyServer>& candidates,
                                    const std::vector<bool>& usable) override
    {
        std::optional<std::size_t> best;
        double bestScore = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!usable[i])
                continue;
            const double score = score_(candidates[i]);
            // The first usable candidate is always taken; after that, only a strictly higher score
            // replaces it.
            if (!best || score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        return best;
    }

private:
    ScoreFunction score_;
};

class Random final : public PickRule {
public:
    std::optional<std::size_t> Pick(const std::vector<ProxyServer>& candidates,
                                    const std::vector<bool>& usable) override
    {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (usable[i])
                open.push_back(i);
        }
        if (open.empty())
            return std::nullopt;
        std::uniform_int_distribution<std::size_t> any(0, open.size() - 1);
        return open[any(random_)];
    }

private:
    // Seeded once per rule instance from the device.
    std::mt19937_64 random_{std::random_device{}()};
};

// Negating the time makes quicker entries score higher: 0.2 s scores −0.2 and beats 1.5 s at −1.5.
double Quickness(const ProxyServer& entry)
{
    // Only a working entry's time means anything; the others come after every working one.
    return entry.status == ProxyStatus::Working ? -entry.time : -1e300;
}

} // namespace

std::unique_ptr<PickRule> MakePickRule(std::string_view name, ScoreFunction score)
{
    if (name == "round-robin")
        return std::make_unique<RoundRobin>();
    if (name == "random")
        return std::make_unique<Random>();
    if (name == "fastest" || (name == "score" && !score))
        return std::make_unique<Best>(Quickness);
    if (name == "score")
        return std::make_unique<Best>(std::move(score));
    // An unknown name gives null, and the caller rejects it.
    return nullptr;
}

} // namespace tessival::serve
