/*
 * Takes an advisory flock on a lock file in the data folder and writes the holder's name into it.
 * A process refused with Busy can read that name and then block in Wait until the lock is free.
 * TryLock must run first, since it opens the descriptor and keeps `me` for Wait. The descriptor
 * stays open until destruction.
 */
#include "core/FolderLock.h"

#include "core/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessival {

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing releases the lock
}

FolderLock::Result FolderLock::TryLock(const std::filesystem::path& folder, const std::string& me,
                                       std::string* holder)
{
    const std::filesystem::path file = folder / kFileName;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (holder)
            *holder = file.string() + ": " + std::strerror(errno);
        return Result::Failed;
    }
    me_ = me;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        Announce(me);
        return Result::Locked;
    }
    // EWOULDBLOCK alone means another process holds the lock; any other error is reported as
    // Failed.
    if (errno != EWOULDBLOCK) {
        if (holder)
            *holder = file.string() + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (holder) {
        const auto text = ReadWholeFile(file);
        *holder = text && !text->empty() ? *text : "another process";
        // Drops the line end that Announce writes after the name.
        while (!holder->empty() && (holder->back() == '\n' || holder->back() == '\r'))
            holder->pop_back();
    }
    return Result::Busy;
}

bool FolderLock::Wait(std::string* error)
{
    // A signal interrupting the blocking flock gives EINTR, so the wait restarts rather than
    // failing.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
    }
    Announce(me_);
    return true;
}

void FolderLock::Announce(const std::string& me)
{
    // Only the holder writes, so a waiter reads a whole line or an empty file.
    if (::ftruncate(fd_, 0) != 0)
        return;
    const std::string line = me + "\n";
    if (::pwrite(fd_, line.data(), line.size(), 0) < 0)
        return;
}

} // namespace tessival
