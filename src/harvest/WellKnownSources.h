#pragma once

// The catalogue of well-known public proxy lists shipped with the program: plain-text pages,
// one per protocol, each added as a web resource whose remark carries the type marker of its
// entries.

#include "core/WebResourceList.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

inline constexpr const char* kCatalogueFileName = "well-known-sources.txt";

// The catalogue beside the program: <prefix>/share/tessival/ for an installed program in
// <prefix>/bin, or share/tessival/ in the build folder that holds the program. Nothing when
// neither exists.
std::optional<std::filesystem::path> FindCatalogue(const std::filesystem::path& programFolder);

// Lines "TYPE URL NAME..."; blank lines and lines starting with '#' are skipped, as are lines
// whose type is not a proxy type or that lack a URL. Each resource's remark starts with the
// type's marker.
std::vector<WebResource> ParseCatalogue(std::string_view text);

// False when the file cannot be read.
bool ReadCatalogue(const std::filesystem::path& file, std::vector<WebResource>& resources);

// Appends the resources whose URL is not listed yet; returns how many were added.
std::size_t AddWellKnownSources(WebResourceList& list, const std::vector<WebResource>& catalogue);

} // namespace tessival
