#pragma once

// The database's options table: one row a option, its name and its value as the command line
// writes it.

#include "core/OptionBinding.h"
#include "store/StoreDatabase.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace tessival {

bool CreateOptionsTable(StoreDatabase& store);
// Writes every (name, value) row in one transaction.
bool WriteOptionRows(StoreDatabase& store,
                     std::span<const std::pair<std::string_view, std::string_view>> rows);
// Every (name, value) row of the table; none when it cannot be read.
std::vector<std::pair<std::string, std::string>> ReadOptionRows(StoreDatabase& store);

// The bound options from their rows; a row the rule refuses keeps the default.
template <typename Options>
Options LoadBoundOptions(StoreDatabase& store, std::span<const BoundOption<Options>> bound)
{
    Options options;
    for (const auto& [name, value] : ReadOptionRows(store)) {
        if (const BoundOption<Options>* option = FindBound(bound, name))
            SetBound(*option, options, value, true);
    }
    return options;
}

template <typename Options>
bool SaveBoundOptions(StoreDatabase& store, std::span<const BoundOption<Options>> bound,
                      const Options& options)
{
    std::vector<std::string> texts;
    texts.reserve(bound.size());
    for (const BoundOption<Options>& option : bound)
        texts.push_back(BoundText(option, options));
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    for (std::size_t i = 0; i < bound.size(); ++i)
        rows.emplace_back(bound[i].name, texts[i]);
    return WriteOptionRows(store, rows);
}

} // namespace tessival
