#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tessival::test {

// Runs `body` on its own thread and reports whether it returned within `limit`. A body that
// hangs is left behind (the test has failed by then and its process ends soon after).
inline bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, body = std::move(body)] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

} // namespace tessival::test
