#pragma once

// The country of an address from a database on this machine; nothing is sent anywhere.

#include <cstdint>
#include <memory>
#include <string>

namespace tessival {

class CountryLookup {
public:
    virtual ~CountryLookup() = default;
    // Two-letter code ("DE"), or empty when the database does not know the address.
    virtual std::string Country(std::uint32_t hostOrderAddress) const = 0;
};

// Debian's geoip-database, read through libgeoip.
inline constexpr const char* kDefaultGeoIpDatabase = "/usr/share/GeoIP/GeoIP.dat";

// A MaxMind-format .mmdb file when `mmdbPath` names one, otherwise the GeoIP database at
// `geoIpPath`. When the database cannot be opened the lookup answers empty, and `note` (when
// given) says why.
std::unique_ptr<CountryLookup>
OpenCountryLookup(const std::string& mmdbPath, std::string* note = nullptr,
                  const std::string& geoIpPath = kDefaultGeoIpDatabase);

} // namespace tessival
