#pragma once

#include <cstddef>

namespace tessival {

// How a list keeps its view in step. Calls come after the list has changed. During download
// and scan runs the proxy list's RowAppended arrives on worker threads (under the run's lock);
// an implementation that drives a user interface must hand it over to its own thread.
class ListObserver {
public:
    virtual ~ListObserver() = default;

    virtual void RowsReset() = 0;
    virtual void RowAppended(std::size_t row) = 0;
    virtual void RowChanged(std::size_t row) = 0;
    virtual void RowRemoved(std::size_t row) = 0;
};

} // namespace tessival
