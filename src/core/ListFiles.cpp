#include "core/ListFiles.h"

#include "core/AppState.h"
#include "core/FileIo.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"

#include <algorithm>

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

std::optional<ProxyServer> ReadProxyRecord(TokenReader& in)
{
    ProxyServer entry;
    const auto ticked = in.Int();
    auto type = in.CountedText();
    const auto address = in.UInt();
    const auto port = in.UShort();
    auto user = in.CountedText();
    auto password = in.CountedText();
    const auto time = in.Double();
    const auto status = in.UInt();
    auto remark = in.CountedText();
    if (in.Failed())
        return std::nullopt;
    entry.ticked = *ticked;
    entry.type = std::move(*type);
    entry.address = *address;
    entry.port = *port;
    entry.user = std::move(*user);
    entry.password = std::move(*password);
    entry.time = *time;
    entry.status = static_cast<ProxyStatus>(*status);
    entry.remark = std::move(*remark);
    return entry;
}

} // namespace

void SaveProxies(TokenWriter& out, const CTessivalDoc& doc)
{
    const ProxyList& list = doc.Proxies();
    out.CountLine(static_cast<std::uint32_t>(list.Count()));
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
        out.Int(entry.ticked);
        out.SettingsText(entry.type);
        out.UInt(entry.address);
        out.UShort(entry.port);
        out.CountedText(entry.user);
        out.CountedText(entry.password);
        out.Double(entry.time);
        out.UInt(static_cast<std::uint32_t>(entry.status));
        out.ClosingText(entry.remark);
    }
}

bool AppendProxies(TokenReader& in, CTessivalDoc& doc)
{
    const bool whole = ReadBlock(in, [&] {
        auto entry = ReadProxyRecord(in);
        if (entry)
            doc.Proxies().AddLoaded(*entry);
        return entry.has_value();
    });
    doc.RefreshView();
    return whole;
}

bool LoadProxies(TokenReader& in, CTessivalDoc& doc)
{
    doc.Proxies().RemoveAll();
    return AppendProxies(in, doc);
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

bool SaveByExtension(const std::filesystem::path& path, const AppState& state, std::string* error)
{
    const ListFileBlocks blocks = BlocksForPath(path);
    TokenWriter out;
    if (blocks.proxies)
        SaveProxies(out, state.doc);
    if (blocks.webResources)
        SaveWebResources(out, state.webResources);
    if (blocks.scanTasks)
        SaveScanTasks(out, state.scanTasks);
    const FileAccess access = blocks.proxies ? FileAccess::OwnerOnly : FileAccess::Shared;
    return WriteFileReplacing(path, out.Bytes(), access, error);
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
