/*
 * Writes and reads the settings file as one token stream in a fixed order: column widths, general,
 * download, scan and check options, the check resource list, then the proxy, web resource and scan
 * task blocks. Encode and Decode walk that order field by field, so a field added to one must be
 * added at the same place in the other. Decode applies each value as soon as it is read. Once the
 * TokenReader fails, later values are left at their current settings. LoadSettings adds the
 * file-level decisions: a missing file versus an unreadable one, a write check, and a ".bad" copy
 * before a partly read file may be saved over.
 */
#include "core/SettingsFile.h"

#include "core/AppState.h"
#include "core/FileIo.h"
#include "core/ListFiles.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessival {

namespace {

// Stores a value only when it could be read; the reader stays failed after the first miss.
template <typename T, typename U>
void Take(std::optional<T> value, U& into)
{
    if (value)
        into = static_cast<U>(*value);
}

// Each width is read as an int and only its low 16 bits are kept, so -1 becomes 65535 and 70000
// becomes 4464; a missing value leaves that width as it was.
void ReadWidths(TokenReader& in, auto& widths)
{
    for (auto& width : widths) {
        if (const auto value = in.Int())
            width = static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFFu);
    }
}

} // namespace

namespace {

// The order of these writes is the file format; Decode reads the same fields in the same order.
void Encode(TokenWriter& out, const AppState& state)
{
    for (std::uint16_t width : state.columnWidths.proxyList)
        out.Int(width);
    for (std::uint16_t width : state.columnWidths.webResources)
        out.Int(width);
    for (std::uint16_t width : state.columnWidths.scanTasks)
        out.Int(width);

    const GeneralOptions& general = state.general;
    out.Int(general.timedCheckOn);
    out.UInt(general.timedCheckProxies);
    out.UInt(general.timedCheckIntervalMinutes);

    const DownloadOptions& download = state.webResources.GetDownloadOptions();
    out.UInt(download.connectTimeoutMs);
    out.UInt(download.downloadTimeoutMs);
    out.UInt(download.threads);
    out.SettingsText(download.defaultProxyType);
    out.Int(download.useProxy);
    out.UInt(download.proxyAddress);
    out.UShort(download.proxyPort);

    const ScanOptions& scan = state.scanTasks.GetScanOptions();
    out.UInt(scan.connectTimeoutMs);
    out.UInt(scan.threads);

    const CheckOptions check = state.doc.GetCheckOptions();
    out.UInt(check.connectTimeoutMs);
    out.UInt(check.checkTimeoutMs);
    out.UInt(check.threads);
    out.Int(check.autoSetBrowserProxy);
    out.Int(check.autoDeleteNotWorking);
    out.Int(check.autoSelectBest);
    out.UInt(check.bestCount);

    // The count goes first so Decode knows how many triples of active flag, URL and string to
    // read.
    out.UInt(static_cast<std::uint32_t>(state.checkResources.size()));
    for (const CheckResource& resource : state.checkResources) {
        out.Int(resource.active);
        out.SettingsText(resource.verifyUrl);
        out.SettingsText(resource.verifyString);
    }

    // The three list blocks come after every option, so Decode can find the proxy block right
    // after the last option token and defer it.
    SaveProxies(out, state.doc);
    SaveWebResources(out, state.webResources);
    SaveScanTasks(out, state.scanTasks);
}

} // namespace

std::string EncodeSettings(const AppState& state)
{
    // Builds the whole file in memory; SaveSettings instead streams the same tokens into the file.
    TokenWriter out;
    Encode(out, state);
    return out.TakeBytes();
}

namespace {

// `file`, when given, holds `bytes`: a proxy block in the writer's form is then kept as its
// bytes and read only when the list is asked for.
bool Decode(std::string_view bytes, AppState& state, const std::shared_ptr<const LargeString>* file)
{
    TokenReader in(bytes);
    ReadWidths(in, state.columnWidths.proxyList);
    ReadWidths(in, state.columnWidths.webResources);
    ReadWidths(in, state.columnWidths.scanTasks);

    Take(in.Int(), state.general.timedCheckOn);
    Take(in.UInt(), state.general.timedCheckProxies);
    Take(in.UInt(), state.general.timedCheckIntervalMinutes);

    // Each option group is read into a copy of the current values and handed back through its
    // setter, so fields missing from the file keep their current values.
    DownloadOptions download = state.webResources.GetDownloadOptions();
    Take(in.UInt(), download.connectTimeoutMs);
    Take(in.UInt(), download.downloadTimeoutMs);
    Take(in.UInt(), download.threads);
    Take(in.SettingsText(), download.defaultProxyType);
    Take(in.Int(), download.useProxy);
    Take(in.UInt(), download.proxyAddress);
    Take(in.UShort(), download.proxyPort);
    state.webResources.SetDownloadOptions(download);

    ScanOptions scan = state.scanTasks.GetScanOptions();
    Take(in.UInt(), scan.connectTimeoutMs);
    Take(in.UInt(), scan.threads);
    state.scanTasks.SetScanOptions(scan);

    CheckOptions check = state.doc.GetCheckOptions();
    Take(in.UInt(), check.connectTimeoutMs);
    Take(in.UInt(), check.checkTimeoutMs);
    Take(in.UInt(), check.threads);
    Take(in.Int(), check.autoSetBrowserProxy);
    Take(in.Int(), check.autoDeleteNotWorking);
    Take(in.Int(), check.autoSelectBest);
    Take(in.UInt(), check.bestCount);

    // The list grows only by what was read, whatever count the file claims; a list cut short
    // leaves the current one in place rather than half of one.
    std::vector<CheckResource> resources;
    if (const auto count = in.UInt()) {
        // Stopping at the first failure means a huge claimed count costs only as many passes as
        // there are readable entries.
        for (std::uint32_t i = 0; i < *count && !in.Failed(); ++i) {
            CheckResource resource;
            Take(in.Int(), resource.active);
            Take(in.SettingsText(), resource.verifyUrl);
            Take(in.SettingsText(), resource.verifyString);
            if (!in.Failed())
                resources.push_back(std::move(resource));
        }
        if (!in.Failed())
            state.checkResources = std::move(resources);
    }
    // Runs whether the list was replaced or kept, so the active checks always follow the list now
    // held.
    state.doc.SetCheckOptions(check, DeriveActiveCheckSet(state.checkResources));

    if (!in.Failed()) {
        // The last settings token's space is still ahead of the reader; the block follows it.
        const std::size_t begin = in.Position() + 1;
        std::size_t end = begin;
        // begin <= bytes.size() keeps bytes[begin - 1] inside the text. Deferring needs the shared
        // file bytes, the separating space and a block SkipWrittenProxyBlock accepts; otherwise
        // the block is parsed now.
        if (file && begin <= bytes.size() && bytes[begin - 1] == ' ' &&
            SkipWrittenProxyBlock(bytes, end)) {
            // The document keeps the shared bytes and the block's offsets, so the block can be
            // read after this call has returned.
            state.doc.DeferProxies({*file, begin, end});
            // Moves the reader past the unread block so the web resource block is read next.
            in.SkipTo(end);
        } else {
            LoadProxies(in, state.doc);
        }
    }
    // Each later block is read only if everything before it was, since the reader cannot
    // resynchronise after a failure.
    if (!in.Failed())
        LoadWebResources(in, state.webResources);
    if (!in.Failed())
        LoadScanTasks(in, state.scanTasks);
    return !in.Failed();
}

} // namespace

bool DecodeSettings(std::string_view bytes, AppState& state)
{
    // No file bytes are passed, so a proxy block is always parsed here, never deferred.
    return Decode(bytes, state, nullptr);
}

namespace {

std::string OwnerName(uid_t uid)
{
    // getpwuid_r puts the entry's strings in this buffer; the name is copied into the returned
    // std::string before the buffer goes away.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    // Lookup failure of any kind gives a name such as "user 1001" instead.
    return "user " + std::to_string(uid);
}

// "<file>: <why> (owned by <user>); nothing was changed".
std::string AccessNote(const std::filesystem::path& file, const std::string& why)
{
    struct stat info {};
    std::string note = why;
    // If stat fails, the note simply names no owner.
    if (::stat(file.c_str(), &info) == 0)
        note += " (owned by " + OwnerName(info.st_uid) + ")";
    return note + "; it was left as it is";
}

} // namespace

SettingsLoadResult LoadSettings(const std::filesystem::path& file, AppState& state,
                                std::string* note, SettingsUse use, ProxyListRead listRead)
{
    std::string readError;
    auto read = ReadWholeLargeFile(file, &readError);
    if (!read) {
        std::error_code ignored;
        // symlink_status does not follow links, so only a path that is truly absent counts as a
        // first start; a dangling link or an unreadable file is refused.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ignored)))
            return SettingsLoadResult::NoFile;
        if (note)
            *note = AccessNote(file, readError);
        return SettingsLoadResult::Refused;
    }
    // Checked before decoding, so a refusal here returns before anything is applied to state.
    if (use == SettingsUse::ReadWrite && ::access(file.c_str(), W_OK) != 0) {
        if (note)
            *note = AccessNote(file, file.string() + ": " + std::strerror(errno));
        return SettingsLoadResult::Refused;
    }
    // Held by shared_ptr so a deferred proxy block can keep the file bytes after this function
    // returns.
    const auto bytes = std::make_shared<const LargeString>(std::move(*read));
    if (Decode(*bytes, state, listRead == ProxyListRead::WhenAsked ? &bytes : nullptr))
        return SettingsLoadResult::Whole;

    const std::string cut = file.string() + " ends early or holds an unreadable value; what "
                                            "came before it was loaded";
    // Read-only use never writes, so no ".bad" copy is made.
    if (use == SettingsUse::ReadOnly) {
        if (note)
            *note = cut;
        return SettingsLoadResult::Partial;
    }
    std::filesystem::path keep = file;
    keep += ".bad";
    std::string error;
    // The copy is made before returning Partial, so the save that follows cannot replace bytes
    // that exist nowhere else.
    if (!WriteFileReplacing(keep, *bytes, FileAccess::OwnerOnly, &error)) {
        // Saving now would lose the part that could not be read.
        if (note)
            *note = file.string() +
                    " ends early or holds an unreadable value, and keeping a "
                    "copy of it failed (" +
                    error + "); nothing was changed";
        // Refused tells the caller not to save over the file.
        return SettingsLoadResult::Refused;
    }
    if (note)
        *note = cut + ", and the original is kept as " + keep.string();
    return SettingsLoadResult::Partial;
}

bool SaveSettings(const std::filesystem::path& file, const AppState& state, std::string* error,
                  const std::function<void()>& beforeReplace)
{
    // Encode's tokens spill through PieceWriter pieces into the replacing write instead of
    // building one string; Finish's result decides whether the write counts as done.
    return WriteFileReplacingWith(
        file, FileAccess::OwnerOnly,
        [&state](const PieceWriter& write) {
            TokenWriter out;
            out.SpillTo(write);
            Encode(out, state);
            return out.Finish();
        },
        error, ForeignFile::Refuse, beforeReplace);
}

} // namespace tessival
