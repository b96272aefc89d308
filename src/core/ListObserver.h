#pragma once

#include <cstddef>

namespace tessival {

// How the web resource and scan task lists keep their views in step. Calls come after the list
// has changed, on the thread that changed it.
class ListObserver {
public:
    virtual ~ListObserver() = default;

    virtual void RowsReset() = 0;
    virtual void RowAppended(std::size_t row) = 0;
    virtual void RowChanged(std::size_t row) = 0;
    virtual void RowRemoved(std::size_t row) = 0;
};

} // namespace tessival
