/*
 * Lends the desktop's proxy setting to a served address and gives it back, keeping a record and an
 * flock lock in one folder. Lend takes the lock, held in lock_ for as long as the lease lasts. It
 * then gives back any record a dead holder left, captures the whole setting, and writes the record
 * before changing the proxy. Return restores the capture and removes the record before dropping
 * the lock. GiveBackAbandonedLease takes the same lock only briefly, so a held lock means a live
 * holder, and a free lock beside a record means a holder that ended.
 */
#include "system/DesktopProxyLease.h"

#include "core/FileIo.h"
#include "system/XdgPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace tessival {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordName = "desktop-proxy-lease.conf";
constexpr const char* kLockName = "desktop-proxy-lease.lock";
constexpr const char* kLeaseGroup = "Lease";
constexpr const char* kPreviousGroup = "Previous";

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// One lease as stored: [Lease] holds the address, kind and holder, and [Previous] holds the
// snapshot; ReadRecord accepts it only with lentTo and kind non-empty.
struct Record {
    std::string lentTo;
    std::string kind; // ProxySettingsKindName
    std::string holder;
    ProxySettingSnapshot previous;
};

// A missing key gives an empty string.
std::string StringKey(GKeyFile* keys, const char* group, const char* key)
{
    gchar* value = g_key_file_get_string(keys, group, key, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

bool WriteRecord(const fs::path& folder, const Record& record, std::string& error)
{
    KeyFilePtr keys(g_key_file_new(), &g_key_file_free);
    g_key_file_set_string(keys.get(), kLeaseGroup, "LentTo", record.lentTo.c_str());
    g_key_file_set_string(keys.get(), kLeaseGroup, "Settings", record.kind.c_str());
    g_key_file_set_string(keys.get(), kLeaseGroup, "Holder", record.holder.c_str());
    for (const auto& [name, value] : record.previous)
        g_key_file_set_string(keys.get(), kPreviousGroup, name.c_str(), value.c_str());
    gsize length = 0;
    gchar* text = g_key_file_to_data(keys.get(), &length, nullptr);
    // The record is replaced whole and kept owner-only, because it carries the user's complete
    // proxy setting.
    const bool written = WriteFileReplacing(folder / kRecordName, std::string_view(text, length),
                                            FileAccess::OwnerOnly, &error);
    g_free(text);
    return written;
}

// Nothing when there is no record or it cannot be read.
std::optional<Record> ReadRecord(const fs::path& folder)
{
    KeyFilePtr keys(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_file(keys.get(), (folder / kRecordName).c_str(), G_KEY_FILE_NONE,
                                   nullptr))
        return std::nullopt;
    Record record{StringKey(keys.get(), kLeaseGroup, "LentTo"),
                  StringKey(keys.get(), kLeaseGroup, "Settings"),
                  StringKey(keys.get(), kLeaseGroup, "Holder"),
                  {}};
    // A record without an address or kind cannot be given back, so it reads as no record.
    if (record.lentTo.empty() || record.kind.empty())
        return std::nullopt;
    // A missing [Previous] group gives a null list and so an empty snapshot, which Restore takes
    // as resetting every key.
    gchar** names = g_key_file_get_keys(keys.get(), kPreviousGroup, nullptr, nullptr);
    for (gchar** name = names; name && *name; ++name)
        record.previous[*name] = StringKey(keys.get(), kPreviousGroup, *name);
    g_strfreev(names);
    return record;
}

void RemoveRecord(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove(folder / kRecordName, ignored);
}

enum class Locking { Locked, Busy, Failed };

// Closing `fd` releases the lock; close-on-exec keeps a child from holding it after a crash.
Locking LockLease(const fs::path& folder, int& fd, std::string& error)
{
    // O_NOFOLLOW refuses a symbolic link in the lock's place, and 0600 keeps a newly created lock
    // file the user's own.
    fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = (folder / kLockName).string() + ": " + std::strerror(errno);
        return Locking::Failed;
    }
    // Non-blocking: a lock held through another open file fails at once with EWOULDBLOCK, which
    // counts as a live holder; any other errno is a failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Locking::Locked;
    const bool busy = errno == EWOULDBLOCK;
    error = (folder / kLockName).string() + ": " + std::strerror(errno);
    ::close(fd);
    fd = -1;
    return busy ? Locking::Busy : Locking::Failed;
}

// Under the lease's lock: gives `record` back and removes it, unless that fails.
AbandonedLease GiveBackRecord(const fs::path& folder, const Record& record,
                              BrowserProxySettings* settings)
{
    AbandonedLease found;
    found.lentTo = record.lentTo;
    std::unique_ptr<BrowserProxySettings> opened;
    // The caller's settings are used only when their kind name matches the record's; otherwise the
    // recorded kind is opened anew, e.g. a KDE record found while the caller holds GNOME settings.
    if (!settings || ProxySettingsKindName(settings->Kind()) != record.kind) {
        opened = OpenProxySettingsNamed(record.kind);
        settings = opened.get();
    }
    if (!settings) {
        found.outcome = AbandonedLease::Outcome::Failed;
        found.where = "the " + record.kind + " settings, which this session cannot open";
        return found;
    }
    found.where = settings->Describe();
    found.outcome = AbandonedLease::Outcome::Kept;
    // Only a proxy still set to the lent address is restored; one the user changed stays as it is,
    // which gives Kept.
    if (settings->QueryBrowserProxy() == record.lentTo) {
        if (!settings->Restore(record.previous)) {
            found.outcome = AbandonedLease::Outcome::Failed;
            return found;
        }
        found.outcome = AbandonedLease::Outcome::GivenBack;
    }
    // The record is removed for both GivenBack and Kept; a failed Restore returned earlier, which
    // leaves the record for a retry.
    RemoveRecord(folder);
    return found;
}

} // namespace

DesktopProxyLease::DesktopProxyLease(fs::path folder)
    : folder_(std::move(folder))
{
}

DesktopProxyLease::~DesktopProxyLease()
{
    // Dropping the lock here is what lets a later start treat a record left behind as abandoned.
    Release();
}

fs::path DesktopProxyLease::DefaultFolder()
{
    const fs::path config = XdgConfigHome();
    return config.empty() ? config : config / "tessival";
}

void DesktopProxyLease::Release()
{
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

bool DesktopProxyLease::Lend(BrowserProxySettings& settings, const std::string& served,
                             std::string& error)
{
    // The holder is written into the record so that a second program can name who holds the lease.
    const std::string holder = "process " + std::to_string(::getpid());
    const std::string kind = ProxySettingsKindName(settings.Kind());
    if (!lentTo_.empty()) {
        // Held already: the setting recorded first stays the one to give back.
        if (!WriteRecord(folder_, {served, kind, holder, previous_}, error))
            return false;
        if (settings.SetBrowserProxy(served)) {
            lentTo_ = served;
            return true;
        }
        std::string ignored;
        // Puts the record back to the address still lent; a failure here goes unreported, since
        // the failed set is the error given.
        WriteRecord(folder_, {lentTo_, kind, holder, previous_}, ignored);
        error = "the desktop's proxy setting could not be changed";
        return false;
    }
    std::error_code folderError;
    // Without a folder there is no place for the record or the lock, so nothing is lent.
    if (folder_.empty() || !CreatePrivateFolders(folder_, folderError)) {
        error = "no folder to record the lease in: " + folder_.string();
        return false;
    }
    switch (LockLease(folder_, lock_, error)) {
    case Locking::Locked:
        break;
    case Locking::Busy: {
        // The record is read without the lock only to name the holder in the message.
        const auto other = ReadRecord(folder_);
        error = "another Tessival program" + (other ? " (" + other->holder + ")" : std::string()) +
                " has lent the desktop's proxy";
        return false;
    }
    case Locking::Failed:
        // LockLease has already filled `error`.
        return false;
    }
    // From here on the lock is held, and LendLocked releases it on each failure.
    return LendLocked(settings, served, holder, error);
}

bool DesktopProxyLease::LendLocked(BrowserProxySettings& settings, const std::string& served,
                                   const std::string& holder, std::string& error)
{
    // A lease whose holder died: what it recorded is the setting to keep, not its address.
    if (const auto dead = ReadRecord(folder_);
        dead &&
        GiveBackRecord(folder_, *dead, &settings).outcome == AbandonedLease::Outcome::Failed) {
        // Only Failed stops the lend; Kept and GivenBack have already removed the old record, and
        // a Failed one stays on disk for a retry.
        error = "the desktop's proxy that a stopped Tessival program lent to " + dead->lentTo +
                " could not be given back";
        Release();
        return false;
    }
    // The capture comes after any dead lease is given back, so the snapshot is the setting from
    // before that lease.
    const auto previous = settings.Capture();
    if (!previous) {
        error = "the desktop's proxy setting could not be read";
        Release();
        return false;
    }
    // The record is on disk before the proxy changes, so a crash after this point can be given
    // back.
    if (!WriteRecord(folder_, {served, ProxySettingsKindName(settings.Kind()), holder, *previous},
                     error)) {
        Release();
        return false;
    }
    if (!settings.SetBrowserProxy(served)) {
        settings.Restore(*previous); // a set can stop half-way
        // No address was lent, so the record is dropped rather than left for a retry.
        RemoveRecord(folder_);
        Release();
        error = "the desktop's proxy setting could not be changed";
        return false;
    }
    // These are stored only on success; a non-empty lentTo_ is what marks the lease as held.
    previous_ = *previous;
    lentTo_ = served;
    return true;
}

bool DesktopProxyLease::Return(BrowserProxySettings& settings)
{
    if (lentTo_.empty())
        return true;
    // A failed Restore keeps the lock, the record and lentTo_, so Return can be called again.
    if (settings.QueryBrowserProxy() == lentTo_ && !settings.Restore(previous_))
        return false;
    // The record goes before the lock is dropped, so no other program finds a free lock beside
    // this record.
    RemoveRecord(folder_);
    Release();
    lentTo_.clear();
    previous_.clear();
    return true;
}

AbandonedLease GiveBackAbandonedLease(const fs::path& folder, BrowserProxySettings* settings)
{
    std::error_code ignored;
    // Checking for the record first means no lock file is created when there is nothing to give
    // back.
    if (folder.empty() || !fs::exists(folder / kRecordName, ignored))
        return {};
    int fd = -1;
    std::string error;
    AbandonedLease found;
    switch (LockLease(folder, fd, error)) {
    case Locking::Locked:
        break;
    case Locking::Busy:
        found.outcome = AbandonedLease::Outcome::HolderRunning;
        return found;
    case Locking::Failed:
        found.outcome = AbandonedLease::Outcome::Failed;
        found.where = error;
        return found;
    }
    // The record may vanish between the exists check and the lock, e.g. when its holder returned
    // it meanwhile; then `found` stays None.
    if (const auto record = ReadRecord(folder)) {
        found = GiveBackRecord(folder, *record, settings);
    } else if (fs::exists(folder / kRecordName, ignored)) {
        found.outcome = AbandonedLease::Outcome::Failed;
        found.where = (folder / kRecordName).string() + ", which cannot be read";
    }
    ::close(fd);
    return found;
}

std::string AbandonedLeaseText(const AbandonedLease& found)
{
    switch (found.outcome) {
    case AbandonedLease::Outcome::None:
    case AbandonedLease::Outcome::HolderRunning:
        return {};
    case AbandonedLease::Outcome::GivenBack:
        return "the desktop's proxy, lent to " + found.lentTo +
               " by a Tessival program that ended without giving it back, is back as it was in " +
               found.where;
    case AbandonedLease::Outcome::Kept:
        return "the desktop's proxy was changed after a Tessival program lent it to " +
               found.lentTo + " and stays as it is in " + found.where;
    case AbandonedLease::Outcome::Failed:
        break;
    }
    // Failed without a record read, as after a lock failure or an unreadable record, leaves lentTo
    // empty, so a general phrase takes its place.
    return "the desktop's proxy lent to " +
           (found.lentTo.empty() ? std::string("the served address") : found.lentTo) +
           " by a Tessival program that ended could not be given back (" + found.where +
           "); tessival-cli browser-proxy restore tries again";
}

} // namespace tessival
