#include "core/ListFiles.h"

#include "core/AppState.h"
#include "core/FileIo.h"
#include "core/TextFormat.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tessival {

namespace {

// Every record of a block through `readRecord`, until the count is reached or a field fails.
template <typename ReadRecord>
bool ReadBlock(TokenReader& in, ReadRecord readRecord)
{
    const auto count = in.UInt();
    if (!count)
        return false;
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (!readRecord())
            return false;
    }
    return true;
}

// The texts are views into the reader's bytes, valid while they are.
std::optional<ProxyFields> ReadProxyRecord(TokenReader& in)
{
    ProxyFields entry;
    const auto ticked = in.Int();
    const auto type = in.CountedView();
    const auto address = in.UInt();
    const auto port = in.UShort();
    const auto user = in.CountedView();
    const auto password = in.CountedView();
    const auto time = in.Double();
    const auto status = in.UInt();
    const auto remark = in.CountedView();
    if (in.Failed())
        return std::nullopt;
    entry.ticked = *ticked;
    entry.type = *type;
    entry.address = *address;
    entry.port = *port;
    entry.user = *user;
    entry.password = *password;
    entry.time = *time;
    entry.status = static_cast<ProxyStatus>(*status);
    entry.remark = *remark;
    return entry;
}

// The fewest bytes a proxy record can take: nine one-digit fields, each with a separator.
constexpr std::size_t kShortestProxyRecord = 18;

// Reads the proxy block of the writer's own form, strictly: every number in its shortest form
// and every separator where the writer puts it. Anything else (a file written by hand, a cut
// one) is not this form, and the caller reads it the tolerant way instead.
class WrittenForm final {
public:
    // Whether a time must be in the writer's shortest form too (to write the bytes back as
    // they are) or only readable (to read them).
    enum class Doubles { Shortest, AnyForm };

    WrittenForm(std::string_view bytes, std::size_t position, Doubles doubles = Doubles::Shortest)
        : bytes_(bytes)
        , at_(position)
        , doubles_(doubles)
    {
    }

    std::size_t Position() const { return at_; }

    // Decimal digits in their shortest form, then `after`.
    template <typename T>
    bool Number(T& value, char after)
    {
        const char* first = bytes_.data() + at_;
        const char* last = bytes_.data() + bytes_.size();
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc() || result.ptr == first || result.ptr == last)
            return false;
        // No leading zero and no "-0": the writer never makes them.
        const char* digits = *first == '-' ? first + 1 : first;
        if (*digits == '0' && result.ptr - digits > 1)
            return false;
        if (*first == '-' && *digits == '0')
            return false;
        at_ = static_cast<std::size_t>(result.ptr - bytes_.data());
        return Char(after);
    }

    // Length, a space, the bytes, a space (also when empty): how the type is written.
    bool SettingsText(std::string_view& text)
    {
        return Length() && Char(' ') && Take(text) && Char(' ');
    }

    // Length and a space; when not empty, the bytes and a space.
    bool CountedText(std::string_view& text)
    {
        if (!Length() || !Char(' '))
            return false;
        if (length_ == 0) {
            text = {};
            return true;
        }
        return Take(text) && Char(' ');
    }

    // Length; when not empty, a space and the bytes; the line end.
    bool ClosingText(std::string_view& text)
    {
        if (!Length())
            return false;
        text = {};
        if (length_ > 0 && !(Char(' ') && Take(text)))
            return false;
        return Char('\r') && Char('\n');
    }

    bool Double(double& value)
    {
        const std::size_t space = bytes_.find(' ', at_);
        if (space == std::string_view::npos || space == at_)
            return false;
        const std::string_view token = bytes_.substr(at_, space - at_);
        const auto parsed = ParseDecimalDouble(token);
        if (!parsed || (doubles_ == Doubles::Shortest && FormatDouble6g(*parsed) != token))
            return false;
        value = *parsed;
        at_ = space + 1;
        return true;
    }

    bool Char(char c)
    {
        if (at_ >= bytes_.size() || bytes_[at_] != c)
            return false;
        ++at_;
        return true;
    }

private:
    // A text's length, kept for Take.
    bool Length()
    {
        std::int32_t length = 0;
        const char* first = bytes_.data() + at_;
        const auto result = std::from_chars(first, bytes_.data() + bytes_.size(), length);
        if (result.ec != std::errc() || result.ptr == first || length < 0 ||
            (*first == '0' && result.ptr - first > 1))
            return false;
        at_ = static_cast<std::size_t>(result.ptr - bytes_.data());
        length_ = static_cast<std::size_t>(length);
        return true;
    }

    bool Take(std::string_view& text)
    {
        if (bytes_.size() - at_ < length_)
            return false;
        text = bytes_.substr(at_, length_);
        at_ += length_;
        return true;
    }

    std::string_view bytes_;
    std::size_t at_;
    Doubles doubles_;
    std::size_t length_ = 0;
};

bool ReadWrittenProxyRecord(WrittenForm& in, ProxyFields& entry)
{
    std::uint32_t status = 0;
    const bool read = in.Number(entry.ticked, ' ') && in.SettingsText(entry.type) &&
                      in.Number(entry.address, ' ') && in.Number(entry.port, ' ') &&
                      in.CountedText(entry.user) && in.CountedText(entry.password) &&
                      in.Double(entry.time) && in.Number(status, ' ') &&
                      in.ClosingText(entry.remark);
    entry.status = static_cast<ProxyStatus>(status);
    return read;
}

} // namespace

bool SkipWrittenProxyBlock(std::string_view bytes, std::size_t& position)
{
    // Times in the writer's shortest form matter only to a save of the bytes, which checks them.
    WrittenForm in(bytes, position, WrittenForm::Doubles::AnyForm);
    std::uint32_t count = 0;
    if (!in.Number(count, '\r') || !in.Char('\n'))
        return false;
    ProxyFields entry;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadWrittenProxyRecord(in, entry))
            return false;
    }
    position = in.Position();
    return true;
}

namespace {

// Whether a block SkipWrittenProxyBlock took repeats a key (the program never writes one, but a
// hand-edited file may): reading it drops the repeat, so its bytes are then no save of the list
// and no walk of it. Keys are told apart by their hashes; two different keys of equal hash merely
// send the block the slow way. With `doubles` Shortest, a time in another form counts as a
// repeat too: the bytes are then no save of the list either.
bool RepeatsAKey(std::string_view block, WrittenForm::Doubles doubles)
{
    WrittenForm in(block, 0, doubles);
    std::uint32_t count = 0;
    if (!in.Number(count, '\r') || !in.Char('\n'))
        return true;
    std::size_t slots = 16;
    while (slots < std::size_t{count} * 2)
        slots *= 2;
    std::vector<std::uint64_t> seen(slots, 0);
    ProxyFields entry;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadWrittenProxyRecord(in, entry))
            return true;
        const std::uint64_t hash = KeyHash(entry) | 1u;
        std::size_t slot = hash & (slots - 1);
        for (; seen[slot] != 0; slot = (slot + 1) & (slots - 1)) {
            if (seen[slot] == hash)
                return true;
        }
        seen[slot] = hash;
    }
    return false;
}

// The deferred block when its bytes stand for the list as it would be read (to walk it: times in
// any form) or as it would be saved (times in the shortest form).
const DeferredProxyBlock* WholeDeferredBlock(const DeferredProxyBlock* deferred,
                                             WrittenForm::Doubles doubles)
{
    return deferred && !RepeatsAKey(deferred->Bytes(), doubles) ? deferred : nullptr;
}

} // namespace

void ForEachProxy(const CTessivalDoc& doc, const std::function<void(const ProxyFields&)>& visit)
{
    const bool walked =
        doc.Store().ReadStored([&](const DeferredProxyBlock* stored, const ProxyList&) {
            const DeferredProxyBlock* deferred =
                WholeDeferredBlock(stored, WrittenForm::Doubles::AnyForm);
            if (!deferred)
                return false;
            const std::string_view bytes = deferred->Bytes();
            WrittenForm in(bytes, 0, WrittenForm::Doubles::AnyForm);
            std::uint32_t count = 0;
            // The block was checked whole when it was deferred.
            if (!in.Number(count, '\r') || !in.Char('\n'))
                return true;
            ProxyFields entry;
            for (std::uint32_t i = 0; i < count && ReadWrittenProxyRecord(in, entry); ++i)
                visit(entry);
            return true;
        });
    if (walked)
        return;
    doc.Store().Read([&](const ProxyList& list) {
        for (std::size_t i = 0; i < list.Count(); ++i)
            visit(list.FieldsAt(i));
    });
}

void SaveProxies(TokenWriter& out, const CTessivalDoc& doc)
{
    // A block never read in this very form: its bytes are the save.
    const bool raw =
        doc.Store().ReadStored([&](const DeferredProxyBlock* stored, const ProxyList&) {
            const DeferredProxyBlock* deferred =
                WholeDeferredBlock(stored, WrittenForm::Doubles::Shortest);
            if (deferred)
                out.Raw(deferred->Bytes());
            return deferred != nullptr;
        });
    if (raw)
        return;
    doc.Store().Read([&](const ProxyList& list) {
        const std::size_t count = list.Count();
        out.CountLine(static_cast<std::uint32_t>(count));
        // A record with no texts takes about 40 bytes: one growth for the common case.
        out.ReserveTotal(out.Bytes().size() + count * 48);
        // Eight numbers, a time and the line end, besides the texts.
        constexpr std::size_t kRecordRoom = 8 * kTokenNumberRoom + kDouble6gRoom + 8;
        for (std::size_t i = 0; i < count; ++i) {
            const ProxyFields entry = list.FieldsAt(i);
            out.Reserve(kRecordRoom + entry.type.size() + entry.user.size() +
                        entry.password.size() + entry.remark.size())
                .Int(entry.ticked)
                .SettingsText(entry.type)
                .UInt(entry.address)
                .UInt(entry.port)
                .CountedText(entry.user)
                .CountedText(entry.password)
                .Double(entry.time)
                .UInt(static_cast<std::uint32_t>(entry.status))
                .ClosingText(entry.remark);
        }
    });
}

namespace {

// Records in the writer's own form read straight into the list, in batches, from just after
// the count's line; the reader moves past them. Stops at the first record in any other form,
// which the tolerant reader then takes from its start: both read the writer's form alike.
std::uint32_t ReadWrittenRecords(TokenReader& in, std::uint32_t count, ProxyList& list)
{
    const std::string_view bytes = in.Bytes();
    if (bytes.substr(in.Position(), 2) != "\r\n")
        return 0;
    WrittenForm form(bytes, in.Position() + 2, WrittenForm::Doubles::AnyForm);
    constexpr std::size_t kBatch = 256;
    std::array<ProxyFields, kBatch> batch;
    std::size_t filled = 0;
    std::uint32_t read = 0;
    std::size_t next = form.Position();
    while (read < count && ReadWrittenProxyRecord(form, batch[filled])) {
        ++read;
        next = form.Position();
        if (++filled == kBatch) {
            list.AddLoaded(std::span<const ProxyFields>(batch.data(), filled));
            filled = 0;
        }
    }
    list.AddLoaded(std::span<const ProxyFields>(batch.data(), filled));
    in.SkipTo(next);
    return read;
}

} // namespace

bool ReadProxyBlock(TokenReader& in, ProxyList& list)
{
    const auto count = in.UInt();
    if (!count)
        return false;
    // Never more room than the bytes left could hold, whatever count the file claims.
    list.Reserve(list.Count() +
                 std::min<std::size_t>(*count, in.Remaining() / kShortestProxyRecord));
    for (std::uint32_t i = ReadWrittenRecords(in, *count, list); i < *count; ++i) {
        const auto entry = ReadProxyRecord(in);
        if (!entry)
            return false;
        list.AddLoaded(*entry);
    }
    return true;
}

bool AppendProxies(TokenReader& in, CTessivalDoc& doc)
{
    // Read aside first: the list takes the new entries as one insert.
    ProxyList read;
    const bool whole = ReadProxyBlock(in, read);
    doc.Store().AddLoaded(read);
    return whole;
}

bool LoadProxies(TokenReader& in, CTessivalDoc& doc)
{
    ProxyList read;
    const bool whole = ReadProxyBlock(in, read);
    doc.Store().Assign(std::move(read));
    return whole;
}

void SaveWebResources(TokenWriter& out, const WebResourceList& list)
{
    out.CountLine(static_cast<std::uint32_t>(list.Count()));
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const WebResource& row = list.At(i);
        out.CountedText(row.name);
        out.CountedText(row.url);
        out.ClosingText(row.remark);
    }
}

bool AppendWebResources(TokenReader& in, WebResourceList& list)
{
    return ReadBlock(in, [&] {
        auto name = in.CountedText();
        auto url = in.CountedText();
        auto remark = in.CountedText();
        if (in.Failed())
            return false;
        list.AppendLoaded({std::move(*name), std::move(*url), std::move(*remark)});
        return true;
    });
}

bool LoadWebResources(TokenReader& in, WebResourceList& list)
{
    list.RemoveAll();
    return AppendWebResources(in, list);
}

void SaveScanTasks(TokenWriter& out, const ScanTaskList& list)
{
    out.CountLine(static_cast<std::uint32_t>(list.Count()));
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const ScanTask& row = list.At(i);
        out.CountedText(row.type);
        out.CountedText(row.startIp);
        out.CountedText(row.endIp);
        out.CountedText(row.port);
        out.ClosingText(row.remark);
    }
}

bool AppendScanTasks(TokenReader& in, ScanTaskList& list)
{
    return ReadBlock(in, [&] {
        auto type = in.CountedText();
        auto start = in.CountedText();
        auto end = in.CountedText();
        auto port = in.CountedText();
        auto remark = in.CountedText();
        if (in.Failed())
            return false;
        list.AppendLoaded({std::move(*type), std::move(*start), std::move(*end), std::move(*port),
                           std::move(*remark)});
        return true;
    });
}

bool LoadScanTasks(TokenReader& in, ScanTaskList& list)
{
    list.RemoveAll();
    return AppendScanTasks(in, list);
}

ListFileBlocks BlocksForPath(const std::filesystem::path& path)
{
    const std::string text = path.string();
    const std::size_t dot = text.rfind('.');
    // Without a '.', the whole path would stand as the extension: a relative "pls" is no list.
    if (dot == std::string::npos)
        return {};
    std::string extension = text.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    if (extension == "tvw")
        return {true, true, true};
    if (extension == "pls")
        return {true, false, false};
    if (extension == "pdw")
        return {false, true, false};
    if (extension == "psc")
        return {false, false, true};
    return {};
}

bool SaveByExtension(const std::filesystem::path& path, const AppState& state, std::string* error,
                     ForeignFile foreign)
{
    const ListFileBlocks blocks = BlocksForPath(path);
    // Proxies carry passwords, and web resources the logins of their URLs.
    return WriteFileReplacingWith(
        path, FileAccess::OwnerOnly,
        [&](const PieceWriter& write) {
            TokenWriter out;
            out.SpillTo(write);
            if (blocks.proxies)
                SaveProxies(out, state.doc);
            if (blocks.webResources)
                SaveWebResources(out, state.webResources);
            if (blocks.scanTasks)
                SaveScanTasks(out, state.scanTasks);
            return out.Finish();
        },
        error, foreign);
}

namespace {

enum class ReadMode { Load, Append };

bool ReadByExtension(const std::filesystem::path& path, AppState& state, ReadMode mode,
                     std::string* error)
{
    const ListFileBlocks blocks = BlocksForPath(path);
    if (!blocks.Any()) {
        if (error)
            *error = path.string() + ": not a list file (.tvw, .pls, .pdw or .psc)";
        return false;
    }
    const auto bytes = ReadWholeFile(path, error);
    if (!bytes)
        return false;
    TokenReader in(*bytes);
    const bool load = mode == ReadMode::Load;
    // After an unreadable field the later blocks are missing; their lists stay as they were.
    if (blocks.proxies && !in.Failed())
        load ? LoadProxies(in, state.doc) : AppendProxies(in, state.doc);
    if (blocks.webResources && !in.Failed())
        load ? LoadWebResources(in, state.webResources)
             : AppendWebResources(in, state.webResources);
    if (blocks.scanTasks && !in.Failed())
        load ? LoadScanTasks(in, state.scanTasks) : AppendScanTasks(in, state.scanTasks);
    const bool whole = !in.Failed();
    if (!whole && error)
        *error = path.string() + ": the file ends early or holds an unreadable field; the "
                                 "records before it were read";
    return whole;
}

} // namespace

bool LoadByExtension(const std::filesystem::path& path, AppState& state, std::string* error)
{
    return ReadByExtension(path, state, ReadMode::Load, error);
}

bool AppendByExtension(const std::filesystem::path& path, AppState& state, std::string* error)
{
    return ReadByExtension(path, state, ReadMode::Append, error);
}

} // namespace tessival
