#include "geo/CountryLookup.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tessival {
namespace {

// A MaxMind-format database that maps one IPv4 network to one country: a search tree of one
// node per prefix bit (24-bit records), the data section, and the metadata.
std::string MmdbFile(std::uint32_t network, int prefixBits, const std::string& country)
{
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(prefixBits);
    auto record = [](std::string& out, std::uint32_t value) {
        out += static_cast<char>((value >> 16) & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
        out += static_cast<char>(value & 0xFF);
    };
    auto text = [](const std::string& s) { return static_cast<char>(0x40 | s.size()) + s; };
    std::string tree;
    // The first (and only) data record sits at offset 0 of the data section.
    const std::uint32_t data = nodeCount + 16;
    for (int bit = 0; bit < prefixBits; ++bit) {
        const bool one = (network >> (31 - bit)) & 1;
        const std::uint32_t next =
            bit + 1 == prefixBits ? data : static_cast<std::uint32_t>(bit + 1);
        record(tree, one ? nodeCount : next); // left: the bit is 0
        record(tree, one ? next : nodeCount);
    }
    std::string out = tree + std::string(16, '\0');
    out += "\xE1" + text("country") + "\xE1" + text("iso_code") + text(country);
    out += "\xAB\xCD\xEFMaxMind.com";
    out += "\xE9";
    out += text("node_count") + "\xC4" + std::string{0, 0, 0, static_cast<char>(nodeCount)};
    out += text("record_size") + "\xA1" + std::string{24};
    out += text("ip_version") + "\xA1" + std::string{4};
    out += text("database_type") + text("Tessival-Test");
    out += text("binary_format_major_version") + "\xA1" + std::string{2};
    out += text("binary_format_minor_version") + "\xA0";
    out += text("build_epoch") + std::string{'\x01', '\x02'} + std::string{1};
    out += text("languages") + std::string{'\x00', '\x04'}; // an empty array
    out += text("description") + "\xE0";
    return out;
}

TEST(CountryLookupTest, NamedMmdbFileAnswersForItsNetworksOnly)
{
    test::TempDir dir;
    const auto file = dir.Write("test.mmdb", MmdbFile(0xC6336400, 24, "DE")); // 198.51.100.0/24
    std::string note;
    const auto lookup = OpenCountryLookup(file.string(), &note);
    ASSERT_TRUE(lookup);
    EXPECT_EQ(note, "");
    EXPECT_EQ(lookup->Country(0xC6336407), "DE"); // 198.51.100.7
    EXPECT_EQ(lookup->Country(0xC6336507), "");   // 198.51.101.7
    EXPECT_EQ(lookup->Country(0x7F000002), "");
}

TEST(CountryLookupTest, MissingOrUnreadableDatabaseAnswersEmptyAndSaysWhy)
{
    test::TempDir dir;
    const auto garbage = dir.Write("bad.mmdb", "not a database");
    const std::vector<std::pair<std::string, std::string>> sources = {
        {(dir / "missing.mmdb").string(), ""},
        {garbage.string(), ""},
        {"", (dir / "missing.dat").string()},
    };
    for (const auto& [mmdb, geoip] : sources) {
        std::string note;
        const auto lookup = OpenCountryLookup(mmdb, &note, geoip);
        ASSERT_TRUE(lookup);
        EXPECT_EQ(lookup->Country(0x08080808), "");
        EXPECT_FALSE(note.empty()) << mmdb << geoip;
    }
}

TEST(CountryLookupTest, DebiansGeoIpDatabaseIsTheDefault)
{
    ASSERT_TRUE(std::filesystem::exists(kDefaultGeoIpDatabase))
        << "scripts/install-deps.sh installs geoip-database";
    std::string note;
    const auto lookup = OpenCountryLookup("", &note);
    EXPECT_EQ(note, "");
    // A lookup in a file on this machine: nothing is sent anywhere.
    EXPECT_EQ(lookup->Country(0x08080808), "US"); // 8.8.8.8
    EXPECT_EQ(lookup->Country(0x7F000001), "");
}

} // namespace
} // namespace tessival
