/*
 * Keeps the proxy setting in Tessival's own key file, under a single [Proxy] group. Each operation
 * loads the whole file afresh through LoadKeys, changes only its own keys and writes the whole
 * file back through StoreKeys, so other keys and comments survive a set or a remove. Capture and
 * Restore work on the raw stored values, so a snapshot gives the group back as it was.
 */
#include "system/FallbackProxySettings.h"

#include "core/FileIo.h"
#include "system/ProxyEndpoint.h"
#include "system/XdgPaths.h"

#include <glib.h>
#include <memory>

namespace tessival {

namespace {

constexpr const char* kGroup = "Proxy";

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// The file's keys; an empty set when it is missing or unreadable, so a write starts afresh.
KeyFilePtr LoadKeys(const std::filesystem::path& file)
{
    KeyFilePtr keys(g_key_file_new(), &g_key_file_free);
    // Comments are kept so the rewrite carries them; after a failed load a new empty key file
    // replaces the one that was used.
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
        keys.reset(g_key_file_new());
    }
    return keys;
}

bool StoreKeys(const std::filesystem::path& file, GKeyFile* keys)
{
    std::error_code error;
    // A missing folder is created first; if that fails, nothing is written.
    if (!CreatePrivateFolders(file.parent_path(), error))
        return false;
    gsize length = 0;
    gchar* text = g_key_file_to_data(keys, &length, nullptr);
    const bool written =
        WriteFileReplacing(file, std::string_view(text, length), FileAccess::OwnerOnly);
    g_free(text);
    return written;
}

std::string StringKey(GKeyFile* keys, const char* key)
{
    gchar* value = g_key_file_get_string(keys, kGroup, key, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

} // namespace

FallbackProxySettings::FallbackProxySettings(std::filesystem::path file)
    : file_(std::move(file))
{
}

std::filesystem::path FallbackProxySettings::DefaultFile()
{
    const auto config = XdgConfigHome();
    if (config.empty())
        return {};
    return config / "tessival" / "browser-proxy.conf";
}

bool FallbackProxySettings::SetBrowserProxy(const std::string& proxy)
{
    // Text that SplitProxyText rejects is refused before the file is touched.
    const auto endpoint = SplitProxyText(proxy);
    if (!endpoint || file_.empty())
        return false;
    KeyFilePtr keys = LoadKeys(file_);
    g_key_file_set_string(keys.get(), kGroup, "Mode", "manual");
    g_key_file_set_string(keys.get(), kGroup, "Host", endpoint->host.c_str());
    // Port is stored as an integer and IgnoreHosts as a list, which the file shows as "local;".
    g_key_file_set_integer(keys.get(), kGroup, "Port", endpoint->port);
    const gchar* const bypass[] = {"local"};
    g_key_file_set_string_list(keys.get(), kGroup, "IgnoreHosts", bypass, 1);
    return StoreKeys(file_, keys.get());
}

bool FallbackProxySettings::RemoveBrowserProxy()
{
    if (file_.empty())
        return false;
    KeyFilePtr keys = LoadKeys(file_);
    // Only Mode changes, so Host and Port stay for the next set.
    g_key_file_set_string(keys.get(), kGroup, "Mode", "none");
    return StoreKeys(file_, keys.get());
}

std::optional<std::string> FallbackProxySettings::QueryBrowserProxy()
{
    if (file_.empty())
        return std::nullopt;
    KeyFilePtr keys = LoadKeys(file_);
    if (StringKey(keys.get(), "Mode") != "manual")
        return std::nullopt;
    // Read back through the same rules a write applies, so a hand-edited file cannot hand the
    // tray a text no write would produce.
    const auto endpoint =
        SplitProxyText(StringKey(keys.get(), "Host") + ":" + StringKey(keys.get(), "Port"));
    if (!endpoint)
        return std::nullopt;
    return FormatProxyText(*endpoint);
}

std::optional<ProxySettingSnapshot> FallbackProxySettings::Capture()
{
    if (file_.empty())
        return std::nullopt;
    KeyFilePtr keys = LoadKeys(file_);
    ProxySettingSnapshot snapshot;
    gchar** names = g_key_file_get_keys(keys.get(), kGroup, nullptr, nullptr);
    for (gchar** name = names; name && *name; ++name) {
        // get_value gives the raw stored text, escapes and list separators included, which
        // set_value in Restore writes back unchanged.
        gchar* value = g_key_file_get_value(keys.get(), kGroup, *name, nullptr);
        snapshot[*name] = value ? value : "";
        g_free(value);
    }
    g_strfreev(names);
    return snapshot;
}

bool FallbackProxySettings::Restore(const ProxySettingSnapshot& snapshot)
{
    if (file_.empty())
        return false;
    KeyFilePtr keys = LoadKeys(file_);
    // Keys keep their places, so a file given back reads as it did.
    gchar** names = g_key_file_get_keys(keys.get(), kGroup, nullptr, nullptr);
    for (gchar** name = names; name && *name; ++name) {
        // Keys the snapshot lacks are removed first; e.g. a snapshot taken before any set has no
        // Host, so Restore drops the Host that a set added.
        if (!snapshot.contains(*name))
            g_key_file_remove_key(keys.get(), kGroup, *name, nullptr);
    }
    g_strfreev(names);
    // An empty snapshot leaves no keys in [Proxy], and QueryBrowserProxy then reads the proxy as
    // off because Mode is not "manual".
    for (const auto& [name, value] : snapshot)
        g_key_file_set_value(keys.get(), kGroup, name.c_str(), value.c_str());
    return StoreKeys(file_, keys.get());
}

std::string FallbackProxySettings::Describe() const
{
    return "Tessival's own store (" + file_.string() + "), read by no other program";
}

} // namespace tessival
