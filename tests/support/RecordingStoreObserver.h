#pragma once

#include "core/ProxyStore.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace tessival::test {

// Watches a store while it lives and writes down each announced change once told in full
// ("insert 0+2", "remove 1+1", "move", "values 0+3", "reset"). At each half it checks the
// pair and the list's length: at "about" the list is as it was, after it the length the
// change says.
class RecordingStoreObserver final : public ProxyStoreObserver {
public:
    std::vector<std::string> calls;

    explicit RecordingStoreObserver(ProxyStore& store)
        : store_(store)
    {
        store_.AddObserver(this);
    }
    ~RecordingStoreObserver() override { store_.RemoveObserver(this); }
    RecordingStoreObserver(const RecordingStoreObserver&) = delete;
    RecordingStoreObserver& operator=(const RecordingStoreObserver&) = delete;

    void AboutToChange(const ListChange& change) override
    {
        EXPECT_FALSE(open_) << "a change told before the last one ended";
        open_ = true;
        before_ = store_.Count();
        switch (change.kind) {
        case ListChange::Kind::Insert:
            EXPECT_LE(change.first, before_);
            EXPECT_EQ(change.countAfter, before_ + change.count);
            break;
        case ListChange::Kind::Remove:
        case ListChange::Kind::Values:
            EXPECT_LE(change.first + change.count, before_);
            EXPECT_GT(change.count, 0u);
            break;
        case ListChange::Kind::Move:
            EXPECT_EQ(change.countAfter, before_);
            break;
        case ListChange::Kind::Reset:
            break;
        }
    }

    void Changed(const ListChange& change) override
    {
        EXPECT_TRUE(open_) << "a change ended that was never begun";
        open_ = false;
        EXPECT_EQ(store_.Count(), change.countAfter);
        if (change.kind == ListChange::Kind::Remove) {
            EXPECT_EQ(change.countAfter + change.count, before_);
        }
        if (change.kind == ListChange::Kind::Values || change.kind == ListChange::Kind::Move) {
            EXPECT_EQ(change.countAfter, before_);
        }
        calls.push_back(Text(change));
    }

    // The calls so far, forgetting them.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    static std::string Text(const ListChange& change)
    {
        const std::string range = std::to_string(change.first) + "+" + std::to_string(change.count);
        switch (change.kind) {
        case ListChange::Kind::Insert:
            return "insert " + range;
        case ListChange::Kind::Remove:
            return "remove " + range;
        case ListChange::Kind::Move:
            return "move";
        case ListChange::Kind::Values:
            return "values " + range;
        case ListChange::Kind::Reset:
            return "reset";
        }
        return {};
    }

private:
    ProxyStore& store_;
    bool open_ = false;
    std::size_t before_ = 0;
};

} // namespace tessival::test
