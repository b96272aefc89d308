#include "harvest/WellKnownSources.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <set>

namespace tessival {
namespace {

TEST(WellKnownSourcesTest, CatalogueLinesBecomeTypedResources)
{
    const auto resources = ParseCatalogue("# comment\n"
                                          "\n"
                                          "SOCKS5 http://example.invalid/s5.txt Some list\n"
                                          "HTTP http://example.invalid/h.txt\n"
                                          "GOPHER http://example.invalid/g.txt not a type\n"
                                          "SOCKS4\n");
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].name, "Some list");
    EXPECT_EQ(resources[0].url, "http://example.invalid/s5.txt");
    EXPECT_EQ(SourceTypeMarker(resources[0]), "SOCKS5");
    EXPECT_EQ(resources[1].name, "http://example.invalid/h.txt");
    EXPECT_EQ(SourceTypeMarker(resources[1]), "HTTP");
}

TEST(WellKnownSourcesTest, OnlyARecognisedLeadingMarkerTypesASource)
{
    const struct {
        const char* remark;
        std::optional<std::string> type;
    } cases[] = {
        {"@SOCKS4", "SOCKS4"},      {"@HTTPS mirror", "HTTPS"}, {"@socks5", std::nullopt},
        {" @SOCKS5", std::nullopt}, {"@SOCKS", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceTypeMarker({"name", "http://x/", c.remark}), c.type) << c.remark;
}

TEST(WellKnownSourcesTest, AddingTwiceAddsNothingTheSecondTime)
{
    WebResourceList list;
    ASSERT_FALSE(list.Add({"mine", "http://example.invalid/h.txt", ""}));
    const auto catalogue = ParseCatalogue("HTTP http://example.invalid/h.txt\n"
                                          "SOCKS5 http://example.invalid/s5.txt\n");
    EXPECT_EQ(AddWellKnownSources(list, catalogue), 1u);
    EXPECT_EQ(AddWellKnownSources(list, catalogue), 0u);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(0).name, "mine"); // the user's own row is kept as it was
}

TEST(WellKnownSourcesTest, TheShippedCatalogueIsFoundBesideTheProgramAndParses)
{
    // Installed: <prefix>/bin and <prefix>/share/tessival; in the build folder: beside it.
    const test::TempDir prefix;
    std::filesystem::create_directories(prefix / "bin");
    EXPECT_FALSE(FindCatalogue(prefix / "bin"));
    std::filesystem::create_directories(prefix / "share" / "tessival");
    std::filesystem::copy_file(TESSIVAL_CATALOGUE,
                               prefix / "share" / "tessival" / kCatalogueFileName);
    EXPECT_EQ(FindCatalogue(prefix / "bin"), prefix / "share" / "tessival" / kCatalogueFileName);
    EXPECT_EQ(FindCatalogue(prefix.Path()), prefix / "share" / "tessival" / kCatalogueFileName);

    std::vector<WebResource> resources;
    ASSERT_TRUE(ReadCatalogue(TESSIVAL_CATALOGUE, resources));
    std::set<std::string> types;
    for (const WebResource& resource : resources) {
        EXPECT_TRUE(resource.url.starts_with("https://")) << resource.url;
        types.insert(SourceTypeMarker(resource).value_or("none"));
    }
    EXPECT_EQ(types, (std::set<std::string>{"HTTP", "SOCKS4", "SOCKS5"}));
}

} // namespace
} // namespace tessival
