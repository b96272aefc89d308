#pragma once

#include "core/Options.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

class ListObserver;

// One row: columns "Web Page", "Web URL", "Remark".
struct WebResource {
    std::string name;
    std::string url;
    std::string remark;

    bool operator==(const WebResource&) const = default;
};

// The type a resource's remark names by beginning with a marker ("@SOCKS5 ..."): the type of
// the page's entries that carry none of their own. Nothing when it names none.
std::optional<std::string> SourceTypeMarker(const WebResource& resource);

inline constexpr std::size_t kWebNameLimit = 50;
inline constexpr std::size_t kWebUrlLimit = 500;
inline constexpr std::size_t kWebRemarkLimit = 1000;

// What the dialog does on OK: trims the URL in place, then checks the length limits.
// Returns the refusal message, or nothing.
std::optional<std::string> CheckWebResourceFields(WebResource& fields);

// The web resources of the download bar, in download order, with the download options.
// URLs are unique, compared exactly.
class WebResourceList final {
public:
    std::size_t Count() const { return rows_.size(); }
    const WebResource& At(std::size_t row) const { return rows_.at(row); }
    std::optional<std::size_t> FindWebUrl(std::string_view url) const;

    // Add and edit return the message to show when refused, nothing when done.
    std::optional<std::string> Add(const WebResource& resource);
    std::optional<std::string> Edit(std::size_t row, const WebResource& resource);
    // A row from a file: skipped (false) when its URL is listed already.
    bool AppendLoaded(const WebResource& resource);
    bool RemoveAt(std::size_t row);
    // Puts a removed row back at `row` (at most Count()); false when its URL is listed already.
    bool InsertAt(std::size_t row, const WebResource& resource);
    void RemoveAll();

    const DownloadOptions& GetDownloadOptions() const { return options_; }
    // Applies the accept rules value by value.
    void SetDownloadOptions(const DownloadOptions& options);

    void SetView(ListObserver* view) { view_ = view; }

private:
    std::vector<WebResource> rows_;
    DownloadOptions options_;
    ListObserver* view_ = nullptr;
};

} // namespace tessival
