// GnomeProxySettings' snapshot: every key a set can touch, and those that decide how the hosts
// are read (the automatic-configuration address, the socks host, use-same-proxy), kept as the
// user's own values so that a key at its default goes back to its default.
#include "system/GnomeProxySettings.h"

#include <gio/gio.h>
#include <memory>

namespace tessival {

namespace {

using VariantPtr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

VariantPtr UserValue(GSettings* settings, const std::string& key)
{
    return VariantPtr(g_settings_get_user_value(settings, key.c_str()), &g_variant_unref);
}

bool HasKey(GSettings* settings, const char* key)
{
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema)
        g_settings_schema_unref(schema);
    return has;
}

// The key's value parsed from `text`, with the type its schema gives; null when it does not parse.
VariantPtr Parse(GSettings* settings, const std::string& key, const std::string& text)
{
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key.c_str());
    GVariant* value = g_variant_parse(g_settings_schema_key_get_value_type(schemaKey), text.c_str(),
                                      nullptr, nullptr, nullptr);
    g_settings_schema_key_unref(schemaKey);
    g_settings_schema_unref(schema);
    return VariantPtr(value, &g_variant_unref);
}

} // namespace

std::vector<GnomeProxySettings::SnapshotKey> GnomeProxySettings::SnapshotKeys() const
{
    std::vector<SnapshotKey> keys;
    const auto child = [&](GSettings* settings, const std::string& scheme) {
        for (const char* key : {"host", "port"})
            keys.push_back({settings, key, scheme + "." + key});
    };
    for (std::size_t i = 0; i < schemes_.size(); ++i)
        child(schemes_[i], kSchemeNames[i]);
    if (socks_)
        child(socks_, "socks");
    for (const char* key : {"autoconfig-url", "ignore-hosts", "use-same-proxy", "mode"}) {
        if (HasKey(proxy_, key))
            keys.push_back({proxy_, key, key});
    }
    return keys;
}

std::optional<ProxySettingSnapshot> GnomeProxySettings::Capture()
{
    ProxySettingSnapshot snapshot;
    for (const SnapshotKey& key : SnapshotKeys()) {
        const VariantPtr value = UserValue(key.settings, key.key);
        if (!value)
            continue;
        gchar* text = g_variant_print(value.get(), FALSE);
        snapshot[key.name] = text;
        g_free(text);
    }
    return snapshot;
}

bool GnomeProxySettings::Restore(const ProxySettingSnapshot& snapshot)
{
    const std::vector<SnapshotKey> keys = SnapshotKeys();
    for (const SnapshotKey& key : keys) {
        if (!g_settings_is_writable(key.settings, key.key.c_str()))
            return false;
    }
    bool written = true;
    ProxySettingSnapshot expected; // a key this schema lacks cannot come back
    for (const SnapshotKey& key : keys) {
        const VariantPtr current = UserValue(key.settings, key.key);
        const auto wanted = snapshot.find(key.name);
        if (wanted == snapshot.end()) {
            if (current)
                g_settings_reset(key.settings, key.key.c_str());
            continue;
        }
        expected.insert(*wanted);
        const VariantPtr value = Parse(key.settings, key.key, wanted->second);
        if (!value) {
            written = false;
            continue;
        }
        if (!current || !g_variant_equal(current.get(), value.get()))
            written = g_settings_set_value(key.settings, key.key.c_str(), value.get()) && written;
    }
    g_settings_sync();
    // A backend that lost a write while syncing (GnomeProxySettings::ModeIs) shows it here.
    return written && Capture() == expected;
}

} // namespace tessival
