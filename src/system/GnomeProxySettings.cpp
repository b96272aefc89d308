#include "system/GnomeProxySettings.h"

#include "system/ProxyEndpoint.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <string>
#include <string_view>

namespace tessival {

namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
constexpr std::array<const char*, 3> kSchemeSchemas = {
    "org.gnome.system.proxy.http", "org.gnome.system.proxy.https", "org.gnome.system.proxy.ftp"};
constexpr const char* kSocksSchema = "org.gnome.system.proxy.socks";

struct KeyType {
    const char* key;
    const char* type; // GVariant type string
};

// The schema when it is installed and holds every key with the type this code writes.
GSettingsSchema* LookupSchema(const char* id, std::initializer_list<KeyType> keys)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema)
        return nullptr;
    for (const KeyType& wanted : keys) {
        bool fits = g_settings_schema_has_key(schema, wanted.key);
        if (fits) {
            GSettingsSchemaKey* key = g_settings_schema_get_key(schema, wanted.key);
            fits = g_variant_type_equal(g_settings_schema_key_get_value_type(key),
                                        G_VARIANT_TYPE(wanted.type));
            g_settings_schema_key_unref(key);
        }
        if (!fits) {
            g_settings_schema_unref(schema);
            return nullptr;
        }
    }
    return schema;
}

GSettings* OpenSchema(const char* id, std::initializer_list<KeyType> keys)
{
    GSettingsSchema* schema = LookupSchema(id, keys);
    if (!schema)
        return nullptr;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

// Without a real backend GIO falls back to one that forgets everything at exit: a write would
// report success and change nothing another program sees.
// dconf writes through its service on the session bus; without one it warns and loses the write.
bool SessionBusReachable()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    return runtime && *runtime &&
           std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

bool BackendKeepsValues()
{
    GSettingsBackend* backend = g_settings_backend_get_default();
    const std::string type = G_OBJECT_TYPE_NAME(backend);
    g_object_unref(backend);
    if (type == "DConfSettingsBackend")
        return SessionBusReachable();
    return type != "GMemorySettingsBackend" && type != "GNullSettingsBackend";
}

} // namespace

std::unique_ptr<GnomeProxySettings> GnomeProxySettings::Open()
{
    GSettings* proxy = OpenSchema(kProxySchema, {{"mode", "s"}, {"ignore-hosts", "as"}});
    std::array<GSettings*, 3> schemes{};
    bool complete = proxy != nullptr;
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        schemes[i] = OpenSchema(kSchemeSchemas[i], {{"host", "s"}, {"port", "i"}});
        complete = complete && schemes[i] != nullptr;
    }
    if (complete && BackendKeepsValues()) {
        GSettings* socks = OpenSchema(kSocksSchema, {{"host", "s"}, {"port", "i"}});
        return std::unique_ptr<GnomeProxySettings>(new GnomeProxySettings(proxy, schemes, socks));
    }
    if (proxy)
        g_object_unref(proxy);
    for (GSettings* scheme : schemes) {
        if (scheme)
            g_object_unref(scheme);
    }
    return nullptr;
}

GnomeProxySettings::GnomeProxySettings(GSettings* proxy, std::array<GSettings*, 3> schemes,
                                       GSettings* socks)
    : proxy_(proxy)
    , schemes_(schemes)
    , socks_(socks)
{
}

GnomeProxySettings::~GnomeProxySettings()
{
    for (GSettings* scheme : schemes_)
        g_object_unref(scheme);
    if (socks_)
        g_object_unref(socks_);
    g_object_unref(proxy_);
}

bool GnomeProxySettings::SetBrowserProxy(const std::string& proxy)
{
    const auto endpoint = SplitProxyText(proxy);
    if (!endpoint)
        return false;
    // A locked-down key would refuse its write half-way; find out before changing anything.
    for (GSettings* scheme : schemes_) {
        if (!g_settings_is_writable(scheme, "host") || !g_settings_is_writable(scheme, "port"))
            return false;
    }
    if (!g_settings_is_writable(proxy_, "ignore-hosts") || !g_settings_is_writable(proxy_, "mode"))
        return false;

    bool written = true;
    for (GSettings* scheme : schemes_) {
        written = written && g_settings_set_string(scheme, "host", endpoint->host.c_str());
        written = written && g_settings_set_int(scheme, "port", endpoint->port);
    }
    const char* const bypass[] = {"local", nullptr};
    written = written && g_settings_set_strv(proxy_, "ignore-hosts", bypass);
    written = written && g_settings_set_string(proxy_, "mode", "manual");
    g_settings_sync();
    return written && QueryBrowserProxy() == FormatProxyText(*endpoint);
}

bool GnomeProxySettings::RemoveBrowserProxy()
{
    const bool written = g_settings_set_string(proxy_, "mode", "none");
    g_settings_sync();
    return written && ModeIs("none");
}

// A backend can accept a write and lose it while syncing (dconf without a session bus, for
// one): it then drops the pending value, so reading back after the sync tells.
bool GnomeProxySettings::ModeIs(std::string_view mode) const
{
    gchar* current = g_settings_get_string(proxy_, "mode");
    const bool same = mode == current;
    g_free(current);
    return same;
}

std::string GnomeProxySettings::Describe() const
{
    return "GNOME (org.gnome.system.proxy)";
}

std::optional<std::string> GnomeProxySettings::QueryBrowserProxy()
{
    if (!ModeIs("manual"))
        return std::nullopt;
    gchar* host = g_settings_get_string(schemes_[0], "host");
    const int port = g_settings_get_int(schemes_[0], "port");
    std::optional<std::string> text;
    // GNOME reads an empty host or port 0 as "no proxy for http".
    if (host[0] != '\0' && port > 0 && port <= 65535)
        text = std::string(host) + ":" + std::to_string(port);
    g_free(host);
    return text;
}

} // namespace tessival
