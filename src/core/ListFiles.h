#pragma once

#include "core/FileIo.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tessival {

class CTessivalDoc;
class ProxyList;
struct ProxyFields;
class ScanTaskList;
class TokenReader;
class TokenWriter;
class WebResourceList;
struct AppState;

// The three blocks. The readers stop at the first unreadable field and keep the whole records
// read before it; they return false when they stopped early.
void SaveProxies(TokenWriter& out, const CTessivalDoc& doc);
bool AppendProxies(TokenReader& in, CTessivalDoc& doc);
bool LoadProxies(TokenReader& in, CTessivalDoc& doc);
// Every entry of the list in order, as views valid during the call. A list not read yet is
// walked in its file's bytes, and stays unread: no list is built for a reader of every entry.
void ForEachProxy(const CTessivalDoc& doc, const std::function<void(const ProxyFields&)>& visit);
// The proxy block into a list, with nothing shown.
bool ReadProxyBlock(TokenReader& in, ProxyList& list);
// Moves `position` past a proxy block when it is whole and in the form SaveProxies writes (times
// may be in any readable form); false otherwise, `position` unchanged. SaveProxies of a list
// still in such a block writes its bytes back (unless a key repeats in it, which reading would
// drop, or a time is not in the writer's shortest form).
bool SkipWrittenProxyBlock(std::string_view bytes, std::size_t& position);

void SaveWebResources(TokenWriter& out, const WebResourceList& list);
bool AppendWebResources(TokenReader& in, WebResourceList& list);
bool LoadWebResources(TokenReader& in, WebResourceList& list);

void SaveScanTasks(TokenWriter& out, const ScanTaskList& list);
bool AppendScanTasks(TokenReader& in, ScanTaskList& list);
bool LoadScanTasks(TokenReader& in, ScanTaskList& list);

// Which blocks a file holds, by its extension in lower case: tvw all three, pls proxies,
// pdw web resources, psc scan tasks.
struct ListFileBlocks {
    bool proxies = false;
    bool webResources = false;
    bool scanTasks = false;

    bool Any() const { return proxies || webResources || scanTasks; }
};
ListFileBlocks BlocksForPath(const std::filesystem::path& path);

// An unknown extension saves an empty file and reads nothing. A file that cannot be read
// changes no list. False with `error` set on failure or when the file ended early.
// Every list file is written for its owner only (0600).
bool SaveByExtension(const std::filesystem::path& path, const AppState& state,
                     std::string* error = nullptr, ForeignFile foreign = ForeignFile::Refuse);
bool LoadByExtension(const std::filesystem::path& path, AppState& state,
                     std::string* error = nullptr);
bool AppendByExtension(const std::filesystem::path& path, AppState& state,
                       std::string* error = nullptr);

} // namespace tessival
