/*
 * Looks up the two-letter country of an IPv4 address in a database file on this machine, or
 * answers empty. OpenCountryLookup chooses the source: a non-empty mmdb path is tried alone,
 * otherwise the GeoIP file is opened if it exists. Every failure returns NoCountry, with the
 * reason passed through Tell. GeoIpCountry takes a lock for each lookup, while MmdbCountry looks
 * up without one. Each class owns its database handle and closes it on destruction, which is why
 * copying is deleted.
 */
#include "geo/CountryLookup.h"

#include <GeoIP.h>
#include <maxminddb.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/stat.h>

namespace tessival {

namespace {

class NoCountry final : public CountryLookup {
public:
    std::string Country(std::uint32_t) const override { return {}; }
};

class GeoIpCountry final : public CountryLookup {
public:
    explicit GeoIpCountry(GeoIP* database)
        : database_(database)
    {
    }
    ~GeoIpCountry() override { GeoIP_delete(database_); }
    GeoIpCountry(const GeoIpCountry&) = delete;
    GeoIpCountry& operator=(const GeoIpCountry&) = delete;

    std::string Country(std::uint32_t address) const override
    {
        // libgeoip keeps per-handle state during a lookup; one at a time.
        const std::lock_guard guard(lock_);
        const char* code = GeoIP_country_code_by_ipnum(database_, address);
        return code ? code : "";
    }

private:
    GeoIP* database_;
    mutable std::mutex lock_;
};

class MmdbCountry final : public CountryLookup {
public:
    MmdbCountry() = default;
    ~MmdbCountry() override { MMDB_close(&database_); }
    MmdbCountry(const MmdbCountry&) = delete;
    MmdbCountry& operator=(const MmdbCountry&) = delete;

    MMDB_s* Database() { return &database_; }

    std::string Country(std::uint32_t address) const override
    {
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        // The address arrives in host order and sockaddr_in expects network order, so 0x7F000001
        // is stored as the bytes 127.0.0.1.
        socketAddress.sin_addr.s_addr = htonl(address);
        int error = MMDB_SUCCESS;
        // Lookups on an opened database are safe from any number of threads.
        auto* database = const_cast<MMDB_s*>(&database_);
        MMDB_lookup_result_s result = MMDB_lookup_sockaddr(
            database, reinterpret_cast<const sockaddr*>(&socketAddress), &error);
        if (error != MMDB_SUCCESS || !result.found_entry)
            return {};
        MMDB_entry_data_s data{};
        // The country entry is read first and registered_country is the fallback, so an address
        // that has only a registered country still answers with that country's code.
        for (const char* field : {"country", "registered_country"}) {
            if (MMDB_get_value(&result.entry, &data, field, "iso_code", nullptr) == MMDB_SUCCESS &&
                data.has_data && data.type == MMDB_DATA_TYPE_UTF8_STRING)
                return std::string(data.utf8_string, data.data_size);
        }
        return {};
    }

private:
    MMDB_s database_{};
};

// When note is null the message is dropped.
void Tell(std::string* note, std::string text)
{
    if (note)
        *note = std::move(text);
}

} // namespace

std::unique_ptr<CountryLookup> OpenCountryLookup(const std::string& mmdbPath, std::string* note,
                                                 const std::string& geoIpPath)
{
    if (!mmdbPath.empty()) {
        auto lookup = std::make_unique<MmdbCountry>();
        // The database opens directly into the lookup's own MMDB_s, so the returned object owns
        // the mapping.
        const int status = MMDB_open(mmdbPath.c_str(), MMDB_MODE_MMAP, lookup->Database());
        if (status == MMDB_SUCCESS)
            return lookup;
        Tell(note,
             "the country database " + mmdbPath + " cannot be read: " + MMDB_strerror(status));
        // A failed mmdb path never falls back to the GeoIP file.
        return std::make_unique<NoCountry>();
    }
    struct stat info {};
    // A missing file is reported apart from an unreadable one, since stat is checked before
    // GeoIP_open.
    if (::stat(geoIpPath.c_str(), &info) != 0) {
        Tell(note, "no country database is installed (" + geoIpPath + ")");
        return std::make_unique<NoCountry>();
    }
    GeoIP* database = GeoIP_open(geoIpPath.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (!database) {
        Tell(note, "the country database " + geoIpPath + " cannot be read");
        return std::make_unique<NoCountry>();
    }
    return std::make_unique<GeoIpCountry>(database);
}

} // namespace tessival
