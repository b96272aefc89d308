#include "core/FileIo.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessival {

namespace {

void SetError(std::string* error, const std::filesystem::path& path, int code)
{
    if (error)
        *error = path.string() + ": " + std::strerror(code);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes the pieces of a file on a thread of its own, one piece behind its caller: encoding a
// large file takes as long as the kernel's copy of it, and the two then overlap.
class PieceWriterThread final {
public:
    explicit PieceWriterThread(int fd)
        : fd_(fd)
    {
    }

    ~PieceWriterThread() { Wait(); }

    PieceWriterThread(const PieceWriterThread&) = delete;
    PieceWriterThread& operator=(const PieceWriterThread&) = delete;

    // Waits for the piece before, then hands this one over. False (with errno) when a write
    // failed.
    bool Write(std::string_view piece)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        if (failed_) {
            errno = errno_;
            return false;
        }
        if (piece.empty())
            return true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
        piece_ = piece;
        pending_ = true;
        changed_.notify_all();
        return true;
    }

    // Waits until every piece is written and ends the thread; false (with errno) when a write
    // failed.
    bool Wait()
    {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !pending_; });
            stopping_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        if (failed_)
            errno = errno_;
        return !failed_;
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stopping_; });
            if (!pending_)
                return;
            const std::string_view piece = piece_;
            lock.unlock();
            const bool written = WriteAll(fd_, piece);
            const int code = errno;
            // The disk starts on this piece now rather than at the sync; a hint only.
            if (written)
                ::sync_file_range(fd_, offset_, static_cast<off_t>(piece.size()),
                                  SYNC_FILE_RANGE_WRITE);
            offset_ += static_cast<off_t>(piece.size());
            lock.lock();
            if (!written) {
                failed_ = true;
                errno_ = code;
            }
            pending_ = false;
            changed_.notify_all();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string_view piece_;
    bool pending_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    int errno_ = 0;
    off_t offset_ = 0; // the writer thread's own
    std::thread thread_;
};

// "<name>.tmp-<pid>-<number>": the process id tells a write in progress from one that died.
constexpr std::string_view kTemporaryMark = ".tmp-";

std::filesystem::path TemporaryName(const std::filesystem::path& path)
{
    std::random_device random;
    std::filesystem::path temporary = path;
    temporary += std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
                 std::to_string(random() % 1000000);
    return temporary;
}

// Who owns the folder of `path` as its own (nobody when others may write into it too), and who
// owns the file there now.
struct Owners {
    std::optional<uid_t> folder;
    gid_t folderGroup = 0;
    std::optional<uid_t> file;
};

Owners OwnersOf(const std::filesystem::path& path)
{
    Owners owners;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) == 0) {
        owners.folder = info.st_uid;
        owners.folderGroup = info.st_gid;
    }
    if (::lstat(path.c_str(), &info) == 0)
        owners.file = info.st_uid;
    return owners;
}

// A file that another user owns, and not in that user's own folder: it was put there for us.
bool IsForeign(const Owners& owners)
{
    return owners.file && *owners.file != ::geteuid() && owners.folder != owners.file;
}

// Root writing into someone else's own folder leaves the file to that user, so the owner's
// next start can still read it; anywhere else the file stays the writer's.
void KeepOwner(int fd, const Owners& owners)
{
    if (::geteuid() != 0 || !owners.folder || *owners.folder == 0)
        return;
    if (owners.file && *owners.file != *owners.folder)
        return;
    // Should it fail, the file stays root's: still better than losing the write.
    if (::fchown(fd, *owners.folder, owners.folderGroup) != 0)
        return;
}

// The process id of "<file>.tmp-<pid>-<number>", or nothing for any other name.
std::optional<pid_t> TemporaryWriter(std::string_view name, std::string_view file)
{
    if (!name.starts_with(file))
        return std::nullopt;
    name.remove_prefix(file.size());
    if (!name.starts_with(kTemporaryMark))
        return std::nullopt;
    name.remove_prefix(kTemporaryMark.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size())
        return std::nullopt;
    for (char c : name)
        if (c != '-' && (c < '0' || c > '9'))
            return std::nullopt;
    if (name.find('-', dash + 1) != std::string_view::npos)
        return std::nullopt;
    pid_t pid = 0;
    const auto result = std::from_chars(name.data(), name.data() + dash, pid);
    if (result.ec != std::errc() || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace

namespace {

template <typename String>
std::optional<String> ReadWholeFileInto(const std::filesystem::path& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, path, errno);
        return std::nullopt;
    }
    // Straight into a buffer of the file's size: no growth and no copy through a small one.
    String bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    char more[65536]; // what a file that grew, or has no size, holds beyond it
    for (;;) {
        const bool inPlace = filled < bytes.size();
        const ssize_t got = inPlace ? ::read(fd, bytes.data() + filled, bytes.size() - filled)
                                    : ::read(fd, more, sizeof more);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            SetError(error, path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        if (!inPlace) {
            bytes.resize(filled);
            bytes.append(more, static_cast<std::size_t>(got));
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    ::close(fd);
    return bytes;
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* error)
{
    return ReadWholeFileInto<std::string>(path, error);
}

std::optional<LargeString> ReadWholeLargeFile(const std::filesystem::path& path, std::string* error)
{
    return ReadWholeFileInto<LargeString>(path, error);
}

bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes,
                        FileAccess access, std::string* error, ForeignFile foreign)
{
    return WriteFileReplacingWith(
        path, access, [bytes](const PieceWriter& write) { return write(bytes); }, error, foreign);
}

bool WriteFileReplacingWith(const std::filesystem::path& path, FileAccess access,
                            const std::function<bool(const PieceWriter& write)>& produce,
                            std::string* error, ForeignFile foreign,
                            const std::function<void()>& beforeReplace)
{
    const Owners owners = OwnersOf(path);
    if (access == FileAccess::OwnerOnly && IsForeign(owners) && foreign == ForeignFile::Refuse) {
        if (error)
            *error = path.string() +
                     ": belongs to another user; not replaced (--force replaces it with a file "
                     "of your own)";
        if (beforeReplace)
            beforeReplace();
        return false;
    }
    // A write of this file that was killed left its temporary (as big as the file) behind.
    RemoveLeftoverTemporaries(path);
    const std::filesystem::path temporary = TemporaryName(path);
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        SetError(error, path, errno);
        if (beforeReplace)
            beforeReplace();
        return false;
    }
    KeepOwner(fd, owners);
    PieceWriterThread writer(fd);
    errno = 0;
    bool produced = produce([&writer](std::string_view piece) { return writer.Write(piece); });
    int code = errno;
    if (!writer.Wait()) {
        produced = false;
        code = errno;
    }
    errno = code;
    const bool written = produced && ::fsync(fd) == 0;
    if (!produced && errno == 0)
        errno = EIO;
    const int writeErrno = errno;
    if (beforeReplace)
        beforeReplace();
    if (::close(fd) != 0 || !written) {
        SetError(error, path, written ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        SetError(error, path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CreatePrivateFolders(const std::filesystem::path& folder, std::error_code& error)
{
    error.clear();
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    return true;
}

std::size_t RemoveLeftoverTemporaries(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const std::string name = file.filename().string();
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto writer = TemporaryWriter(it->path().filename().string(), name);
        // A writer that still runs (signal 0 reaches it, or it belongs to someone else) is
        // left alone.
        if (!writer || ::kill(*writer, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        if (std::filesystem::remove(it->path(), ignored))
            ++removed;
    }
    return removed;
}

} // namespace tessival
