#pragma once

#include "core/OptionBinding.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessival::cli {

// Each bound option as name, value and meaning, in the order of its library's binding.
template <typename Options>
std::vector<std::vector<std::string>> BoundOptionRows(std::span<const BoundOption<Options>> bound,
                                                      const Options& options)
{
    std::vector<std::vector<std::string>> rows;
    for (const BoundOption<Options>& option : bound)
        rows.push_back({std::string(option.name), BoundText(option, options),
                        OptionMeaning(OptionNamed(option.name))});
    return rows;
}

// Gives the option named (every one, with no name) its default.
template <typename Options>
void ResetBoundOption(std::span<const BoundOption<Options>> bound, Options& options,
                      std::string_view name)
{
    const Options defaults;
    for (const BoundOption<Options>& option : bound) {
        if (name.empty() || option.name == name)
            option.write(options, option.read(defaults));
    }
}

} // namespace tessival::cli
