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
    const std::pair<std::string_view, std::string_view> rows[] = {
        {kEndToEndOption, options.endToEnd ? "on" : "off"},
        {kJudgeUrlOption, options.judgeUrl},
        {kCountryDatabaseOption, options.countryDatabase},
    };
    return WriteOptionRows(store, rows);
}

std::optional<std::string> CheckJudgeUrl(std::string_view url)
{
    if (url.empty())
        return std::nullopt;
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else
        return "the judge URL must begin with http:// or https://";
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return "the judge URL names no host";
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= ' ')
            return "the judge URL must not hold spaces or control characters";
    }
    return std::nullopt;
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
    return "unknown option " + std::string(name);
}

} // namespace tessival
