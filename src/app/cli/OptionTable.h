#pragma once

#include "core/AppState.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival::cli {

// One option of the settings file (or the start-up entry) the command line reads and writes:
// its name, what it means, how it is read and written. Each row is made from the option
// registry's description, whose rule a new value must pass.
struct OptionRow {
    std::string name;
    std::string meaning; // ends with the rule, e.g. "(seconds, 1 to 599)"
    std::function<std::string(const AppState&)> read;
    // Stores `text` when it passes the rule; otherwise the refusal, and nothing changes.
    std::function<std::optional<std::string>(AppState&, const std::string& text)> write;
};

const std::vector<OptionRow>& OptionRows();

const OptionRow* FindOption(std::string_view name);

} // namespace tessival::cli
