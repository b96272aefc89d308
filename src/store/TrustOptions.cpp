#include "store/TrustOptions.h"

#include <filesystem>
#include <sqlite3.h>

namespace tessival {

bool CreateOptionsTable(StoreDatabase& store)
{
    return store.Exec(
        "CREATE TABLE IF NOT EXISTS options (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

TrustOptions LoadTrustOptions(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        TrustOptions options;
        Statement read(db, "SELECT name, value FROM options");
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            const std::string name = read.Text(0);
            const std::string value = read.Text(1);
            if (name == kEndToEndOption)
                options.endToEnd = value != "off";
            else if (name == kJudgeUrlOption)
                options.judgeUrl = value;
            else if (name == kCountryDatabaseOption)
                options.countryDatabase = value;
            else if (name == kCaFileOption)
                options.caFile = value;
            else if (name == kTargetUrlOption)
                options.targetUrl = value;
            else if (name == kTargetStringOption)
                options.targetString = value;
            else if (name == kTargetStatusOption)
                ParseTargetStatus(value, options.targetStatus);
            else if (name == kDetectTypeOption)
                options.detectType = value != "off";
        }
        return options;
    });
}

bool WriteOptionRows(StoreDatabase& store,
                     std::span<const std::pair<std::string_view, std::string_view>> rows)
{
    return store.InTransaction([&](sqlite3* db) {
        Statement write(db, "INSERT OR REPLACE INTO options (name, value) VALUES (?1, ?2)");
        for (const auto& [name, value] : rows) {
            sqlite3_reset(write.Get());
            if (!write.Valid() || write.Bind(1, name).Bind(2, value).Step() != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

bool SaveTrustOptions(StoreDatabase& store, const TrustOptions& options)
{
    const std::string status = std::to_string(options.targetStatus);
    const std::pair<std::string_view, std::string_view> rows[] = {
        {kEndToEndOption, options.endToEnd ? "on" : "off"},
        {kJudgeUrlOption, options.judgeUrl},
        {kCountryDatabaseOption, options.countryDatabase},
        {kCaFileOption, options.caFile},
        {kTargetUrlOption, options.targetUrl},
        {kTargetStringOption, options.targetString},
        {kTargetStatusOption, status},
        {kDetectTypeOption, options.detectType ? "on" : "off"},
    };
    return WriteOptionRows(store, rows);
}

namespace {

// An http or https URL with a host and no spaces or control characters; `what` names it.
std::optional<std::string> CheckWebUrl(std::string_view url, std::string_view what)
{
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else
        return "the " + std::string(what) + " must begin with http:// or https://";
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return "the " + std::string(what) + " names no host";
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= ' ')
            return "the " + std::string(what) + " must not hold spaces or control characters";
    }
    return std::nullopt;
}

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> JudgeUrls(std::string_view text)
{
    std::vector<std::string> urls;
    while (!text.empty()) {
        while (!text.empty() && IsSeparator(text.front()))
            text.remove_prefix(1);
        std::size_t end = 0;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        if (end > 0)
            urls.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return urls;
}

std::optional<std::string> CheckJudgeUrl(std::string_view urls)
{
    for (const std::string& url : JudgeUrls(urls)) {
        if (auto error = CheckWebUrl(url, "judge URL"))
            return error;
    }
    return std::nullopt;
}

std::optional<std::string> CheckTargetUrl(std::string_view url)
{
    if (url.empty())
        return std::nullopt;
    return CheckWebUrl(url, "target URL");
}

std::optional<std::string> CheckCaFile(std::string_view path)
{
    return CheckCountryDatabase(path);
}

bool ParseTargetStatus(std::string_view text, std::uint32_t& status)
{
    std::uint32_t value = 0;
    if (text.empty() || text.size() > 3)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < kMinTargetStatus || value > kMaxTargetStatus)
        return false;
    status = value;
    return true;
}

std::optional<std::string> CheckCountryDatabase(std::string_view path)
{
    std::error_code error;
    if (!path.empty() && !std::filesystem::is_regular_file(path, error))
        return "no such file: " + std::string(path);
    return std::nullopt;
}

std::optional<std::string> SetTrustOption(TrustOptions& options, std::string_view name,
                                          std::string_view value)
{
    if (name == kEndToEndOption) {
        if (value != "on" && value != "off")
            return std::string(name) + " takes on or off";
        options.endToEnd = value == "on";
        return std::nullopt;
    }
    if (name == kJudgeUrlOption) {
        if (auto error = CheckJudgeUrl(value))
            return error;
        options.judgeUrl = std::string(value);
        return std::nullopt;
    }
    if (name == kCountryDatabaseOption) {
        if (auto error = CheckCountryDatabase(value))
            return error;
        options.countryDatabase = std::string(value);
        return std::nullopt;
    }
    if (name == kCaFileOption) {
        if (auto error = CheckCaFile(value))
            return error;
        options.caFile = std::string(value);
        return std::nullopt;
    }
    if (name == kTargetUrlOption) {
        if (auto error = CheckTargetUrl(value))
            return error;
        options.targetUrl = std::string(value);
        return std::nullopt;
    }
    if (name == kTargetStringOption) {
        options.targetString = std::string(value);
        return std::nullopt;
    }
    if (name == kTargetStatusOption) {
        if (!ParseTargetStatus(value, options.targetStatus))
            return std::string(name) + " takes an HTTP status from 100 to 599";
        return std::nullopt;
    }
    if (name == kDetectTypeOption) {
        if (value != "on" && value != "off")
            return std::string(name) + " takes on or off";
        options.detectType = value == "on";
        return std::nullopt;
    }
    return "unknown option " + std::string(name);
}

} // namespace tessival
