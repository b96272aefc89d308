#pragma once

// A thread that makes the admin listener's long answers a piece at a time, at a lower priority
// than the serving loop, so formatting a huge page never takes the proxy's time.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessival::serve {

class PageWorker final {
public:
    // Appends a piece to `out`; whether it was the last one.
    using MakePiece = std::function<bool(std::string& out)>;
    struct Piece {
        std::uint64_t id = 0;
        std::string bytes;
        bool last = false;
    };

    // `finished`: called on the worker's thread after each piece (to wake the loop).
    explicit PageWorker(std::function<void()> finished);
    ~PageWorker();
    PageWorker(const PageWorker&) = delete;
    PageWorker& operator=(const PageWorker&) = delete;

    // Pieces are made in the order they are asked for, so answers take turns.
    void Ask(std::uint64_t id, MakePiece make);
    std::vector<Piece> TakeFinished();

private:
    void Run();

    std::function<void()> finished_;
    std::mutex lock_;
    std::condition_variable asked_;
    std::deque<std::pair<std::uint64_t, MakePiece>> queue_;
    std::vector<Piece> done_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tessival::serve
