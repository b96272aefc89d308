#pragma once

// A database option bound to its field of the struct its library keeps. The registry gives the
// rule of its kind of value; a text's own rule (a URL, a file, an address) is the library's.

#include "core/OptionRegistry.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessival {

using TextRule = std::optional<std::string> (*)(std::string_view);

template <typename Options>
struct BoundOption {
    std::string_view name;
    OptionValue (*read)(const Options&);
    void (*write)(Options&, const OptionValue&);
    TextRule rule = nullptr;
    bool ruleOnLoad = false; // a stored value the rule refuses is not loaded
};

template <auto Member>
constexpr auto Bind(std::string_view name, TextRule rule = nullptr, bool ruleOnLoad = false)
{
    using Options = OptionGroupOf<decltype(Member)>;
    return BoundOption<Options>{
        name, [](const Options& o) { return ReadOptionField(o.*Member); },
        [](Options& o, const OptionValue& v) { WriteOptionField(o.*Member, v); }, rule, ruleOnLoad};
}

template <typename Options>
const BoundOption<Options>* FindBound(std::span<const BoundOption<Options>> bound,
                                      std::string_view name)
{
    for (const BoundOption<Options>& option : bound) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Nothing when `text` passed and was set; otherwise why not, and nothing changes. A value read
// back from the database (`loading`) skips the rules that look beyond the text, such as a file
// that must exist.
template <typename Options>
std::optional<std::string> SetBound(const BoundOption<Options>& option, Options& options,
                                    std::string_view text, bool loading = false)
{
    OptionValue value = option.read(options);
    if (auto refusal = ParseOption(OptionNamed(option.name), text, value))
        return refusal;
    if (option.rule && (!loading || option.ruleOnLoad)) {
        if (auto refusal = option.rule(value.text))
            return refusal;
    }
    option.write(options, value);
    return std::nullopt;
}

template <typename Options>
std::string BoundText(const BoundOption<Options>& option, const Options& options)
{
    return FormatOption(OptionNamed(option.name), option.read(options));
}

} // namespace tessival
