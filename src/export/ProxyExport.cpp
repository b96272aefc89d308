/*
 * Renders selected proxy entries in four formats: URL lines, address:port lines without repeats,
 * CSV and a JSON array. CSV and JSON add per-entry facts and history looked up in optional
 * snapshots. A missing snapshot or entry falls back to static empty defaults, which render as
 * empty CSV fields or JSON null. Format names come from command-line words or from a file
 * extension.
 */
#include "export/ProxyExport.h"

#include "core/Ipv4.h"
#include "core/TextFormat.h"
#include "export/ExportSelection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <utility>

namespace tessival {

namespace {

// A user name or password inside a URL: everything but the unreserved characters escaped.
std::string UrlPart(std::string_view text)
{
    // For example, "p@ss w" becomes "p%40ss%20w". Each byte outside letters, digits and "-._~"
    // becomes "%" followed by two upper-case hex digits of its value.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string part;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            part += c;
        } else {
            part += '%';
            part += kHex[byte >> 4];
            part += kHex[byte & 0xF];
        }
    }
    return part;
}

std::string UrlLine(const ProxyServer& entry)
{
    std::string line = AsciiLower(entry.type) + "://";
    // The credentials part appears when either field is set, so a password alone yields ":pw@"
    // before the address.
    if (!entry.user.empty() || !entry.password.empty())
        line += UrlPart(entry.user) + ":" + UrlPart(entry.password) + "@";
    return line + AddressPortText(entry);
}

std::string CsvField(std::string_view text)
{
    // A field is quoted only when it contains a comma, quote or line break, and inner quotes are
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Seconds(const ProxyServer& entry)
{
    // Only working entries get a time; other entries leave the field empty.
    return entry.status == ProxyStatus::Working ? FormatDouble6g(entry.time) : "";
}

// Check times as ISO 8601 in UTC, which every tool reads.
std::string IsoTime(std::int64_t seconds)
{
    // Index 10 becomes "T" and a "Z" is appended, giving ISO 8601's date-time separator and UTC
    // marker. An empty text is returned as is.
    std::string text = LastCheckedText(seconds);
    if (!text.empty()) {
        text[10] = 'T';
        text += 'Z';
    }
    return text;
}

const EntryFacts& FactsOf(const FactSnapshot* facts, const ProxyServer& entry)
{
    // A static empty default, so the returned reference stays valid whatever the lookup finds.
    static const EntryFacts kNone;
    const EntryFacts* found = facts ? facts->Find(entry) : nullptr;
    return found ? *found : kNone;
}

std::string CsvFacts(const EntryFacts& f)
{
    return "," + CsvField(f.reason) + "," + CsvField(f.level) + "," + CsvField(f.exitAddress) +
           "," + CsvField(f.country) + "," + IsoTime(f.lastChecked);
}

std::string JsonTextOrNull(std::string_view text)
{
    return text.empty() ? "null" : JsonString(text);
}

std::string JsonFacts(const EntryFacts& f)
{
    return ", \"reason\": " + JsonTextOrNull(f.reason) +
           ", \"anonymity\": " + JsonTextOrNull(f.level) +
           ", \"exit_address\": " + JsonTextOrNull(f.exitAddress) +
           ", \"country\": " + JsonTextOrNull(f.country) +
           ", \"last_checked\": " + JsonTextOrNull(IsoTime(f.lastChecked));
}

const HistorySummary& HistoryOf(const HistorySnapshot* history, const ProxyServer& entry)
{
    static const HistorySummary kNone;
    const HistorySummary* found = history ? history->Find(entry) : nullptr;
    return found ? *found : kNone;
}

std::string Fraction(double value)
{
    char text[32];
    // Three decimals; for example, 0.6667 prints as 0.667.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string CsvHistory(const HistorySummary& h)
{
    // With no checks, five empty fields keep the row's column count equal to the header's.
    if (h.checks == 0)
        return ",,,,,";
    // The median time appears only when at least one check succeeded; otherwise its field is
    // empty.
    return "," + std::to_string(h.checks) + "," + Fraction(h.SuccessRate()) + "," +
           (h.successes ? Fraction(h.medianSeconds) : "") + "," + IsoTime(h.lastWorking) + "," +
           std::to_string(h.consecutiveFailures);
}

std::string JsonHistory(const HistorySummary& h)
{
    if (h.checks == 0)
        return ", \"checks\": 0, \"success_rate\": null, \"median_time\": null, "
               "\"last_working\": null, \"consecutive_failures\": null";
    return ", \"checks\": " + std::to_string(h.checks) +
           ", \"success_rate\": " + Fraction(h.SuccessRate()) +
           ", \"median_time\": " + (h.successes ? Fraction(h.medianSeconds) : "null") +
           ", \"last_working\": " + JsonTextOrNull(IsoTime(h.lastWorking)) +
           ", \"consecutive_failures\": " + std::to_string(h.consecutiveFailures);
}

} // namespace

std::optional<ExportFormat> ParseExportFormat(std::string_view name)
{
    if (name == "txt")
        return ExportFormat::Text;
    if (name == "plain")
        return ExportFormat::Plain;
    if (name == "csv")
        return ExportFormat::Csv;
    if (name == "json")
        return ExportFormat::Json;
    return std::nullopt;
}

std::optional<ExportFormat> ExportFormatForPath(const std::filesystem::path& path)
{
    // For example, "out.CSV" gives ".csv", and substr(1) drops the dot. A path with no extension
    // has no format.
    const std::string extension = AsciiLower(path.extension().string());
    if (extension.empty())
        return std::nullopt;
    return ParseExportFormat(extension.substr(1));
}

std::string ExportProxies(const std::vector<ProxyServer>& entries, ExportFormat format,
                          const FactSnapshot* facts, const HistorySnapshot* history)
{
    std::string out;
    switch (format) {
    case ExportFormat::Text:
        for (const ProxyServer& entry : entries)
            out += UrlLine(entry) + "\n";
        break;
    case ExportFormat::Plain: {
        // Entries that differ only in type or login are one address:port to a tool that reads
        // this form.
        std::set<std::pair<std::uint32_t, std::uint16_t>> written;
        for (const ProxyServer& entry : entries) {
            // insert returns false for an address:port already written, so only the first entry
            // for it, in list order, appears.
            if (written.insert({entry.address, entry.port}).second)
                out += AddressPortText(entry) + "\n";
        }
        break;
    }
    case ExportFormat::Csv:
        // The header's nineteen columns follow the order of the row fields built below: nine entry
        // fields, five facts and five history fields.
        out += "ticked,type,address,port,user,password,time,status,remark,"
               "reason,anonymity,exit_address,country,last_checked,"
               "checks,success_rate,median_time,last_working,consecutive_failures\n";
        for (const ProxyServer& entry : entries) {
            out += std::to_string(entry.ticked) + "," + CsvField(entry.type) + "," +
                   FormatIpv4(entry.address) + "," + std::to_string(entry.port) + "," +
                   CsvField(entry.user) + "," + CsvField(entry.password) + "," + Seconds(entry) +
                   "," + std::string(NameOfStatus(entry.status)) + "," + CsvField(entry.remark) +
                   CsvFacts(FactsOf(facts, entry)) + CsvHistory(HistoryOf(history, entry)) + "\n";
        }
        break;
    case ExportFormat::Json:
        out += "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ProxyServer& entry = entries[i];
            // A newline goes before the first object and a comma plus newline between objects, so
            // no comma follows the last one.
            out += i == 0 ? "\n" : ",\n";
            // Keys follow the CSV columns. Time is a bare number for working entries and null
            // otherwise, because Seconds would give an empty text there.
            out +=
                "  {\"ticked\": " + std::string(entry.ticked ? "true" : "false") +
                ", \"type\": " + JsonString(entry.type) + ", \"address\": \"" +
                FormatIpv4(entry.address) + "\", \"port\": " + std::to_string(entry.port) +
                ", \"user\": " + JsonString(entry.user) +
                ", \"password\": " + JsonString(entry.password) +
                ", \"time\": " + (entry.status == ProxyStatus::Working ? Seconds(entry) : "null") +
                ", \"status\": \"" + std::string(NameOfStatus(entry.status)) +
                "\", \"remark\": " + JsonString(entry.remark) + JsonFacts(FactsOf(facts, entry)) +
                JsonHistory(HistoryOf(history, entry)) + "}";
        }
        // An empty list gives "[]" on a single line.
        out += entries.empty() ? "]\n" : "\n]\n";
        break;
    }
    return out;
}

} // namespace tessival
