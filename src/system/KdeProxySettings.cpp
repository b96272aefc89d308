/*
 * Edits one group of an INI-style file line by line and leaves every other line as it was. Set,
 * remove and restore each build a map from key to new value or removal and hand it to Update,
 * which reads the file, merges the map with WithValues, writes the result and then signals running
 * programs. Query and Capture only read the group through ValueOf. Restore checks its own result
 * by capturing again and comparing.
 */
#include "system/KdeProxySettings.h"

#include "core/FileIo.h"
#include "system/XdgPaths.h"

#include <cstdlib>
#include <gio/gio.h>
#include <map>
#include <sstream>
#include <vector>

namespace tessival {

namespace {

// Compared with whole lines, so a header with blanks around it or spelled another way counts as a
// different group.
constexpr std::string_view kGroup = "[Proxy Settings]";
constexpr const char* kSchemeKeys[] = {"httpProxy", "httpsProxy", "ftpProxy"};
// What a set changes and what decides how Plasma reads it.
constexpr const char* kSnapshotKeys[] = {
    "ProxyType", "Proxy Config Script", "httpProxy",  "httpsProxy",
    "ftpProxy",  "socksProxy",          "NoProxyFor", "ReversedException"};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool IsGroupLine(const std::string& line)
{
    return !line.empty() && line.front() == '[';
}

// The key of "key=value" (KDE's "[$e]"-style flags after it left out), or empty.
std::string KeyOf(const std::string& line)
{
    const auto equals = line.find('=');
    // Comments and headers give an empty key, and none of the keys written here is empty, so they
    // never match.
    if (equals == std::string::npos || IsGroupLine(line) || line.front() == '#')
        return {};
    std::string key = line.substr(0, equals);
    // "NoProxyFor = local" gives "NoProxyFor" and "httpProxy[$e]=x" gives "httpProxy"; leading
    // blanks stay, so an indented key matches nothing.
    if (const auto flags = key.find('['); flags != std::string::npos)
        key.erase(flags);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

// A key's new value, or nothing to take the key out.
using KeyValues = std::map<std::string, std::optional<std::string>>;

// Sets `values` in the group, adding the keys and the group where missing.
std::string WithValues(const std::string& text, const KeyValues& values)
{
    std::vector<std::string> lines = Lines(text);
    // Each key written in place is erased from pending, so whatever is left afterwards is what the
    // group lacks.
    KeyValues pending = values;
    std::size_t header = 0;
    while (header < lines.size() && lines[header] != kGroup)
        ++header;
    // Without the group, a new one is appended after a blank separator line, so the scan below
    // finds it empty and every key gets added.
    if (header == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.emplace_back(kGroup);
        header = lines.size() - 1;
    }
    std::size_t end = header + 1;
    // Only the first such group is edited; a key present twice is rewritten once and keeps its
    // second copy, while a key to remove loses every copy because it stays pending.
    while (end < lines.size() && !IsGroupLine(lines[end])) {
        const auto found = pending.find(KeyOf(lines[end]));
        if (found == pending.end()) {
            ++end;
            continue;
        }
        if (found->second) {
            lines[end++] = found->first + "=" + *found->second;
            pending.erase(found);
        } else {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    // New keys go before the blank lines that close the group.
    while (end > header + 1 && lines[end - 1].empty())
        --end;
    // Keys the group lacked are added in the map's alphabetical order; a removal still pending had
    // nothing to remove.
    for (const auto& [key, value] : pending) {
        if (value)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end++), key + "=" + *value);
    }

    // Every line gets a newline, so a file whose last line had none gains one.
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The first matching key in a [Proxy Settings] group wins, and its value is taken untrimmed after
// the first '=', so "NoProxyFor = local" gives " local".
std::optional<std::string> ValueOf(const std::string& text, const std::string& key)
{
    bool inGroup = false;
    for (const std::string& line : Lines(text)) {
        if (IsGroupLine(line)) {
            inGroup = line == kGroup;
            continue;
        }
        if (inGroup && KeyOf(line) == key)
            return line.substr(line.find('=') + 1);
    }
    return std::nullopt;
}

// "http://127.0.0.1 3128" as Plasma writes it, or "http://127.0.0.1:3128" as older versions
// did: "127.0.0.1:3128".
std::optional<std::string> HostPort(std::string url)
{
    if (const auto scheme = url.find("://"); scheme != std::string::npos)
        url.erase(0, scheme + 3);
    std::string host;
    std::string port;
    if (const auto space = url.rfind(' '); space != std::string::npos) {
        host = url.substr(0, space);
        port = url.substr(space + 1);
    } else if (const auto colon = url.rfind(':'); colon != std::string::npos) {
        host = url.substr(0, colon);
        port = url.substr(colon + 1);
    }
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    char* end = nullptr;
    // The whole port must be digits, so "80x" is refused, while "080" is read as 80 and printed
    // back as "80".
    const long number = std::strtol(port.c_str(), &end, 10);
    if (host.empty() || port.empty() || *end != '\0' || number < 1 || number > 65535)
        return std::nullopt;
    return host + ":" + std::to_string(number);
}

// What Plasma's settings module sends so that running KDE programs read the file again.
void TellKdePrograms()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return; // no session: nothing runs that could have read the old value
    }
    // The signal has no destination and an empty string argument; the flush sends it before the
    // connection is released.
    g_dbus_connection_emit_signal(bus, nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                  "reparseSlaveConfiguration", g_variant_new("(s)", ""), nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

} // namespace

KdeProxySettings::KdeProxySettings(std::filesystem::path file)
    : file_(std::move(file))
{
}

std::filesystem::path KdeProxySettings::DefaultFile()
{
    return XdgConfigHome() / "kioslaverc";
}

bool SessionIsKde()
{
    // A missing variable means not KDE; the value is a colon-separated list, so "ubuntu:KDE"
    // matches and "KDE-custom" does not.
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr)
        return false;
    std::istringstream in(desktops);
    for (std::string name; std::getline(in, name, ':');) {
        if (name == "KDE")
            return true;
    }
    return false;
}

namespace {

bool Update(const std::filesystem::path& file, const KeyValues& values)
{
    std::error_code ignored;
    std::string text;
    // A missing file counts as empty text; the folders are created, and any error in doing so is
    // ignored here.
    if (std::filesystem::exists(file, ignored)) {
        const auto current = ReadWholeFile(file);
        if (!current)
            return false; // never replace a file that could not be read
        text = *current;
    } else {
        CreatePrivateFolders(file.parent_path(), ignored);
    }
    if (!WriteFileReplacing(file, WithValues(text, values), FileAccess::Shared))
        return false;
    TellKdePrograms();
    return true;
}

} // namespace

bool KdeProxySettings::SetBrowserProxy(const std::string& proxy)
{
    const auto colon = proxy.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::string url = "http://" + proxy.substr(0, colon) + " " + proxy.substr(colon + 1);
    // Every set replaces NoProxyFor with "local"; a snapshot taken beforehand keeps the earlier
    // value.
    KeyValues values{{"ProxyType", "1"}, {"NoProxyFor", "local"}};
    for (const char* key : kSchemeKeys)
        values[key] = url;
    return Update(file_, values);
}

bool KdeProxySettings::RemoveBrowserProxy()
{
    return Update(file_, {{"ProxyType", "0"}});
}

std::optional<std::string> KdeProxySettings::QueryBrowserProxy()
{
    const auto text = ReadWholeFile(file_);
    // Only the exact text "1" counts as manual, since ValueOf does not trim.
    if (!text || ValueOf(*text, "ProxyType") != "1")
        return std::nullopt;
    const auto http = ValueOf(*text, "httpProxy");
    return http ? HostPort(*http) : std::nullopt;
}

std::optional<ProxySettingSnapshot> KdeProxySettings::Capture()
{
    std::error_code ignored;
    std::string text;
    // Unlike a query, a missing file gives an empty snapshot, so restoring it later takes out
    // every key a set added.
    if (std::filesystem::exists(file_, ignored)) {
        const auto current = ReadWholeFile(file_);
        if (!current)
            return std::nullopt;
        text = *current;
    }
    ProxySettingSnapshot snapshot;
    for (const char* key : kSnapshotKeys) {
        if (auto value = ValueOf(text, key))
            snapshot[key] = std::move(*value);
    }
    return snapshot;
}

bool KdeProxySettings::Restore(const ProxySettingSnapshot& snapshot)
{
    KeyValues values;
    for (const char* key : kSnapshotKeys) {
        const auto found = snapshot.find(key);
        // Keys the snapshot lacks become removals, so keys added since the capture go away.
        values[key] = found == snapshot.end() ? std::nullopt : std::optional(found->second);
    }
    // Reading back compares the whole snapshot, so a key the file could not hold as given makes
    // the restore fail.
    return Update(file_, values) && Capture() == snapshot;
}

std::string KdeProxySettings::Describe() const
{
    return "KDE Plasma (" + file_.string() + ")";
}

} // namespace tessival
