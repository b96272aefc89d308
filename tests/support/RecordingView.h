#pragma once

#include "core/ListObserver.h"

#include <string>
#include <utility>
#include <vector>

namespace tessival::test {

// A list view that writes down each call ("reset", "append 2", "change 0", "remove 1"), for
// tests that change a list on one thread.
class RecordingView final : public ListObserver {
public:
    std::vector<std::string> calls;

    void RowsReset() override { calls.push_back("reset"); }
    void RowAppended(std::size_t row) override { calls.push_back("append " + std::to_string(row)); }
    void RowChanged(std::size_t row) override { calls.push_back("change " + std::to_string(row)); }
    void RowRemoved(std::size_t row) override { calls.push_back("remove " + std::to_string(row)); }

    // The calls so far, forgetting them.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

} // namespace tessival::test
