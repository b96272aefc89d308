#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace tessival {

// How a process meets a database that another process is writing (a second Tessival, a backup,
// an sqlite3 shell). Busy is not damage: it waits, or gives up and leaves the database as it is.
struct StoreWait {
    // How long one statement waits for the other process; nothing: as long as it takes.
    std::optional<std::chrono::milliseconds> limit = std::chrono::seconds(5);
    // Called when a wait has lasted a second, from the thread that waits.
    std::function<void(const std::filesystem::path& database)> waiting;
};

} // namespace tessival
