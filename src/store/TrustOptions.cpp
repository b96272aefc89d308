/*
 * Keeps the check options as name/value text rows of an options table and binds each option name
 * to a TrustOptions field, some with a checker. Loading and saving hand the field list to the
 * generic bound-option helpers, and setting or showing one option by name looks it up in the same
 * list, so its order and contents decide what is stored and known. The checkers return an error
 * text, or nothing when the value is acceptable.
 */
#include "store/TrustOptions.h"

#include <filesystem>
#include <sqlite3.h>

namespace tessival {

// IF NOT EXISTS lets this run on every open; the name is the primary key, so each option has at
// most one row.
bool CreateOptionsTable(StoreDatabase& store)
{
    return store.Exec(
        "CREATE TABLE IF NOT EXISTS options (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

std::vector<std::pair<std::string, std::string>> ReadOptionRows(StoreDatabase& store)
{
    // With no ORDER BY the rows come back in no promised order; a statement that fails to prepare
    // yields an empty list rather than an error.
    return store.Read([](sqlite3* db) {
        std::vector<std::pair<std::string, std::string>> rows;
        Statement read(db, "SELECT name, value FROM options");
        while (read.Valid() && read.Step() == SQLITE_ROW)
            rows.emplace_back(read.Text(0), read.Text(1));
        return rows;
    });
}

bool WriteOptionRows(StoreDatabase& store,
                     std::span<const std::pair<std::string_view, std::string_view>> rows)
{
    return store.InTransaction([&](sqlite3* db) {
        // INSERT OR REPLACE turns a second write of the same name into an overwrite; any row that
        // fails returns false, so the transaction rolls back and no partial set is kept.
        Statement write(db, "INSERT OR REPLACE INTO options (name, value) VALUES (?1, ?2)");
        for (const auto& [name, value] : rows) {
            // A statement must be reset before it is bound and stepped again for the next row.
            sqlite3_reset(write.Get());
            if (!write.Valid() || write.Bind(1, name).Bind(2, value).Step() != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

std::span<const BoundOption<TrustOptions>> TrustOptionFields()
{
    // Built once on first call; every lookup, load and save walks these entries in this order.
    static const BoundOption<TrustOptions> kFields[] = {
        Bind<&TrustOptions::endToEnd>(kEndToEndOption),
        Bind<&TrustOptions::judgeUrl>(kJudgeUrlOption, CheckJudgeUrl),
        Bind<&TrustOptions::countryDatabase>(kCountryDatabaseOption, CheckCountryDatabase),
        Bind<&TrustOptions::caFile>(kCaFileOption, CheckCaFile),
        Bind<&TrustOptions::targetUrl>(kTargetUrlOption, CheckTargetUrl),
        Bind<&TrustOptions::targetString>(kTargetStringOption),
        Bind<&TrustOptions::targetStatus>(kTargetStatusOption),
        Bind<&TrustOptions::detectType>(kDetectTypeOption),
    };
    return kFields;
}

TrustOptions LoadTrustOptions(StoreDatabase& store)
{
    return LoadBoundOptions(store, TrustOptionFields());
}

bool SaveTrustOptions(StoreDatabase& store, const TrustOptions& options)
{
    return SaveBoundOptions(store, TrustOptionFields(), options);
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
    // The whole URL is scanned, scheme included; the unsigned cast makes bytes of 0x80 and above
    // pass while space and every lower control byte fail.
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
    // Example: "  a  b\t" gives "a" and "b"; empty text or text of separators alone gives no URL,
    // which CheckJudgeUrl accepts as the judge turned off.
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
    // The first bad URL decides the error; later ones are not examined.
    for (const std::string& url : JudgeUrls(urls)) {
        if (auto error = CheckWebUrl(url, "judge URL"))
            return error;
    }
    return std::nullopt;
}

std::optional<std::string> CheckTargetUrl(std::string_view url)
{
    // An empty target is valid and means no target.
    if (url.empty())
        return std::nullopt;
    return CheckWebUrl(url, "target URL");
}

std::optional<std::string> CheckCaFile(std::string_view path)
{
    // Same rule as the country database: empty is accepted, anything else must be an existing
    // regular file.
    return CheckCountryDatabase(path);
}

std::optional<std::string> CheckCountryDatabase(std::string_view path)
{
    std::error_code error;
    // The error_code overload keeps a failed lookup from throwing; it then reads as no such file.
    if (!path.empty() && !std::filesystem::is_regular_file(path, error))
        return "no such file: " + std::string(path);
    return std::nullopt;
}

std::optional<std::string> SetTrustOption(TrustOptions& options, std::string_view name,
                                          std::string_view value)
{
    // An unknown name is refused with its own message and leaves `options` untouched.
    if (const auto* option = FindBound(TrustOptionFields(), name))
        return SetBound(*option, options, value);
    return "unknown option " + std::string(name);
}

std::string TrustOptionText(const TrustOptions& options, std::string_view name)
{
    const auto* option = FindBound(TrustOptionFields(), name);
    // An unknown name shows as empty text.
    return option ? BoundText(*option, options) : std::string();
}

} // namespace tessival
