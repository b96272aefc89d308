/*
 * Holds the download bar's web resources, keeps their URLs unique and tells the attached
 * ListObserver of each change after it is made. Add and Edit refuse with a message to show, while
 * AppendLoaded and InsertAt refuse with false. Each of them looks up URLs through FindWebUrl's
 * linear, exact scan.
 */
#include "core/WebResourceList.h"

#include "core/FieldChecks.h"
#include "core/ListObserver.h"
#include "core/ProxyServer.h"
#include "core/TextFormat.h"

#include <algorithm>

namespace tessival {

namespace {
constexpr const char* kEmptyUrl = "Web URL couln't be empty!";
}

std::optional<std::string> SourceTypeMarker(const WebResource& resource)
{
    const std::string_view remark = resource.remark;
    if (!remark.starts_with('@'))
        return std::nullopt;
    // The word runs to the first space or tab; with neither, npos - 1 makes substr take the rest.
    // "@SOCKS5 list" gives "SOCKS5", which is matched case-sensitively against kProxyTypes.
    const std::string_view word = remark.substr(1, remark.find_first_of(" \t", 1) - 1);
    for (const std::string_view type : kProxyTypes) {
        if (word == type)
            return std::string(type);
    }
    return std::nullopt;
}

std::optional<std::string> CheckWebResourceFields(WebResource& fields)
{
    // The URL is trimmed first, so its limit applies to the trimmed text. Name, URL and remark are
    // checked in that order, and the first refusal is returned.
    fields.url = std::string(Trimmed(fields.url));
    if (auto refusal = CheckMaxLength(fields.name, kWebNameLimit))
        return refusal;
    if (auto refusal = CheckMaxLength(fields.url, kWebUrlLimit))
        return refusal;
    return CheckMaxLength(fields.remark, kWebRemarkLimit);
}

std::optional<std::size_t> WebResourceList::FindWebUrl(std::string_view url) const
{
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [url](const WebResource& row) { return row.url == url; });
    if (it == rows_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - rows_.begin());
}

std::optional<std::string> WebResourceList::Add(const WebResource& resource)
{
    // The empty-URL message takes precedence over the duplicate message.
    if (resource.url.empty())
        return kEmptyUrl;
    if (FindWebUrl(resource.url))
        return "Add Web Resource Error!\nPlease Check if the Web URL has existed!";
    rows_.push_back(resource);
    if (view_)
        view_->RowAppended(rows_.size() - 1);
    return std::nullopt;
}

std::optional<std::string> WebResourceList::Edit(std::size_t row, const WebResource& resource)
{
    if (row >= rows_.size())
        return "Edit Web Resource Error!";
    if (resource.url.empty())
        return kEmptyUrl;
    const auto holder = FindWebUrl(resource.url);
    // The edited row may keep its own URL; only another row holding that URL refuses the edit.
    if (holder && *holder != row)
        return "Edit Web Resource Error!\nPlease Check if the Web URL has existed!";
    rows_[row] = resource;
    if (view_)
        view_->RowChanged(row);
    return std::nullopt;
}

bool WebResourceList::AppendLoaded(const WebResource& resource)
{
    // Rows from a file get only the duplicate check, not the empty-URL one.
    if (FindWebUrl(resource.url))
        return false;
    rows_.push_back(resource);
    if (view_)
        view_->RowAppended(rows_.size() - 1);
    return true;
}

bool WebResourceList::InsertAt(std::size_t row, const WebResource& resource)
{
    // row == Count() appends. The rows after the insert point shift, so the view is reset instead
    // of being told of one row.
    if (row > rows_.size() || FindWebUrl(resource.url))
        return false;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), resource);
    if (view_)
        view_->RowsReset();
    return true;
}

bool WebResourceList::RemoveAt(std::size_t row)
{
    if (row >= rows_.size())
        return false;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    if (view_)
        view_->RowRemoved(row);
    return true;
}

void WebResourceList::RemoveAll()
{
    rows_.clear();
    if (view_)
        view_->RowsReset();
}

void WebResourceList::SetDownloadOptions(const DownloadOptions& options)
{
    ApplyDownloadOptions(options_, options);
}

} // namespace tessival
