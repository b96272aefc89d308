#pragma once

#include <filesystem>
#include <string>

namespace tessival {

// An advisory lock on a data folder, so processes that change its state take turns: each
// loads the settings file after the one before it has saved. Held until destroyed.
class FolderLock final {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Result { Locked, Busy, Failed };

    // Takes the lock at once or reports Busy; `holder` then says who has it. Failed: the lock
    // file cannot be opened (`holder` holds the reason).
    Result TryLock(const std::filesystem::path& folder, const std::string& me, std::string* holder);
    // Waits for the lock after TryLock reported Busy.
    bool Wait(std::string* error);

    static constexpr const char* kFileName = "Tessival.lock";

private:
    void Announce(const std::string& me);

    int fd_ = -1;
    std::string me_;
};

} // namespace tessival
