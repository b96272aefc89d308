#pragma once

#include "core/ProxyServer.h"
#include "history/HistorySnapshot.h"
#include "store/FactSnapshot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

enum class ExportFormat {
    Text,  // one proxy a line: type://[user:password@]address:port
    Plain, // one address:port a line, each once
    Csv,   // every column and every fact of the checks, a heading line first
    Json,  // an array of objects, every column and every fact of the checks
};

// "txt", "plain", "csv" or "json".
std::optional<ExportFormat> ParseExportFormat(std::string_view name);
// By the file name's extension (.txt, .csv, .json, any letter case).
std::optional<ExportFormat> ExportFormatForPath(const std::filesystem::path& path);

// The entries in `format`, each line ended by "\n". Without `facts` (or for an entry it has
// none of) the fact fields are empty; the same for `history` and the history's numbers.
std::string ExportProxies(const std::vector<ProxyServer>& entries, ExportFormat format,
                          const FactSnapshot* facts = nullptr,
                          const HistorySnapshot* history = nullptr);

} // namespace tessival
