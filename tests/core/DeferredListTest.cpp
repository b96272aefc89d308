/*
 * Tests reading the proxy list of a settings file only when asked. While untouched, the held block
 * is saved byte for byte, and reads, walks and saves of it must match those of a list read at
 * once. Each test builds a file from fixed tokens, one proxy block and the blocks after it. It
 * loads that file with ProxyListRead::WhenAsked and compares the result against a load that reads
 * everything.
 */
#include "core/AppState.h"
#include "core/ListFiles.h"
#include "core/SettingsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessival {
namespace {

// Settings that come before the proxy block, held fixed so only the block differs between tests.
constexpr const char* kTokens =
    "50 118 58 58 68 88 138 188 388 188 68 118 118 68 388 0 2 180 5000 30000 10 4 HTTP 0 "
    "3232235521 8080 5000 30 5000 45000 30 0 0 0 10 1 1 19 http://127.0.0.1/ok 2 ok ";

// A proxy block as the program writes it: a type outside the choosers' five, an empty type,
// texts with spaces and line-end bytes, the extremes of every number.
const std::string kWrittenBlock = "5\r\n"
                                  "1 4 HTTP 167772161 8080 0 0 0.42 1 8 fast one\r\n"
                                  "-7 4 http 4294967295 65535 3 a b 4 p\r\nw 1e-05 4294967295 0\r\n"
                                  "0 0  1 1 0 0 0 5 0\r\n"
                                  "0 6 SOCKS5 2 2 0 0 -0 6 3  x \r\n"
                                  "2147483647 5 HTTPS 3 3 1 u 0 123457 4 0\r\n";
// What follows the proxy block; a deferred read must still read these blocks, which hold one web
// resource.
const std::string kRestBlocks = "1\r\n4 list 21 http://127.0.0.1/list 0\r\n0\r\n";

// Loads the file, optionally forces the deferred list to be read by counting it, and returns the
// file as the program would save it.
std::string Encoded(const std::string& file, ProxyListRead read, bool touchList)
{
    test::TempDir home;
    const auto path = home.Write(kSettingsFileName, file);
    AppState state;
    EXPECT_EQ(LoadSettings(path, state, nullptr, SettingsUse::ReadOnly, read),
              SettingsLoadResult::Whole);
    if (touchList) {
        EXPECT_GT(state.doc.Store().Count(), 0u);
    }
    return EncodeSettings(state);
}

TEST(DeferredList, AWrittenBlockIsSavedAsItWasAndReadsAsTheWholeListWhenAsked)
{
    const std::string file = kTokens + kWrittenBlock + kRestBlocks;
    test::TempDir home;
    const auto path = home.Write(kSettingsFileName, file);

    AppState deferred;
    ASSERT_EQ(
        LoadSettings(path, deferred, nullptr, SettingsUse::ReadOnly, ProxyListRead::WhenAsked),
        SettingsLoadResult::Whole);
    // The proxy block is held unread.
    ASSERT_TRUE(deferred.doc.Store().Deferred());
    // The blocks after it were read all the same.
    EXPECT_EQ(deferred.webResources.Count(), 1u);
    // Untouched, the deferred block is saved back exactly as it was in the file.
    EXPECT_EQ(EncodeSettings(deferred), file);

    AppState now;
    ASSERT_EQ(LoadSettings(path, now), SettingsLoadResult::Whole);
    EXPECT_FALSE(now.doc.Store().Deferred());
    // Taking a snapshot reads the held block, after which the list is no longer deferred.
    const ProxyList& list = deferred.doc.Store().Snapshot();
    EXPECT_FALSE(deferred.doc.Store().Deferred());
    ASSERT_EQ(list.Count(), 5u);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        ProxyServer a;
        ProxyServer b;
        ASSERT_TRUE(list.GetAt(i, a));
        ASSERT_TRUE(now.doc.Store().GetAt(i, b));
        EXPECT_TRUE(SameKey(a, b)) << i;
        EXPECT_EQ(a.ticked, b.ticked) << i;
        EXPECT_EQ(a.time, b.time) << i;
        EXPECT_EQ(a.status, b.status) << i;
        EXPECT_EQ(a.remark, b.remark) << i;
    }
    ProxyServer odd;
    ASSERT_TRUE(list.GetAt(1, odd));
    EXPECT_EQ(odd.type, "http");
    // A password with CR LF inside it survives the read.
    EXPECT_EQ(odd.password, "p\r\nw");
    // Reading the block does not change what is saved.
    EXPECT_EQ(EncodeSettings(deferred), file);
}

// Blocks the tolerant reader takes but the program never writes: a save writes them in the
// program's own form, as it always did.
TEST(DeferredList, ABlockInAnyOtherFormIsSavedInTheProgramsOwnForm)
{
    const std::vector<std::string> blocks = {
        "1\n1 4 HTTP 167772161 8080 0 0 0.42 1 0\n",      // line feeds alone
        "1\r\n1 4 HTTP 167772161  8080 0 0 0.42 1 0\r\n", // two spaces
        "1\r\n1 4 HTTP 0167772161 8080 0 0 0.42 1 0\r\n", // a leading zero
        "1\r\n1 4 HTTP 167772161 8080 0 0 0.420 1 0\r\n", // a time not in %.6g
        "1\r\n-0 4 HTTP 167772161 8080 0 0 0.42 1 0\r\n", // minus zero
        "1 \r\n1 4 HTTP 167772161 8080 0 0 0.42 1 0\r\n", // a space after the count
        "1\r\n1 4 HTTP 167772161 8080 0 0 0.42 1 0 \r\n", // a space after the remark
        "2\r\n1 4 HTTP 167772161 8080 0 0 0.42 1 0\r\n"
        "1 4 HTTP 167772161 8080 0 0 0.5 1 0\r\n", // a repeated key
    };
    for (const std::string& block : blocks) {
        const std::string file = kTokens + block + kRestBlocks;
        const std::string canonical = Encoded(file, ProxyListRead::Now, false);
        // Each block differs from the program's own output, so a save must rewrite it. Deferred,
        // whether or not the list was read, the save matches the one from a list read at once.
        ASSERT_NE(canonical, file) << block;
        EXPECT_EQ(Encoded(file, ProxyListRead::WhenAsked, false), canonical) << block;
        EXPECT_EQ(Encoded(file, ProxyListRead::WhenAsked, true), canonical) << block;
    }
}

TEST(DeferredList, AWalkShowsTheEntriesAReadWouldKeep)
{
    const std::string repeated = "2\r\n1 4 HTTP 167772161 8080 0 0 0.42 1 0\r\n"
                                 "1 4 HTTP 167772161 8080 0 0 0.5 1 0\r\n";
    for (const std::string& block : {kWrittenBlock, repeated}) {
        test::TempDir home;
        const auto path = home.Write(kSettingsFileName, kTokens + block + kRestBlocks);
        AppState deferred;
        ASSERT_EQ(
            LoadSettings(path, deferred, nullptr, SettingsUse::ReadOnly, ProxyListRead::WhenAsked),
            SettingsLoadResult::Whole);
        std::vector<std::string> walked;
        ForEachProxy(deferred.doc, [&](const ProxyFields& entry) {
            walked.push_back(std::string(entry.type) + " " + std::to_string(entry.time));
        });
        AppState now;
        ASSERT_EQ(LoadSettings(path, now), SettingsLoadResult::Whole);
        std::vector<std::string> read;
        ProxyServer entry;
        for (std::size_t i = 0; now.doc.Store().GetAt(i, entry); ++i)
            read.push_back(entry.type + " " + std::to_string(entry.time));
        // The walk of the held block lists the same entries in the same order as a full read,
        // including when a key repeats.
        EXPECT_EQ(walked, read);
    }
}

TEST(DeferredList, ACutBlockStopsTheReadAsBefore)
{
    // Cutting the last ten bytes leaves the fifth entry incomplete, so the load is partial.
    const std::string file = kTokens + kWrittenBlock.substr(0, kWrittenBlock.size() - 10);
    test::TempDir home;
    const auto path = home.Write(kSettingsFileName, file);
    AppState now;
    AppState deferred;
    EXPECT_EQ(LoadSettings(path, now, nullptr, SettingsUse::ReadOnly), SettingsLoadResult::Partial);
    EXPECT_EQ(
        LoadSettings(path, deferred, nullptr, SettingsUse::ReadOnly, ProxyListRead::WhenAsked),
        SettingsLoadResult::Partial);
    // A cut block is read at once instead of being held, keeping its four whole entries.
    EXPECT_FALSE(deferred.doc.Store().Deferred());
    EXPECT_EQ(deferred.doc.Store().Count(), now.doc.Store().Count());
    EXPECT_EQ(deferred.doc.Store().Count(), 4u);
}

TEST(DeferredList, ChangingADeferredListSavesTheChange)
{
    const std::string file = kTokens + kWrittenBlock + kRestBlocks;
    test::TempDir home;
    const auto path = home.Write(kSettingsFileName, file);
    AppState state;
    ASSERT_EQ(LoadSettings(path, state, nullptr, SettingsUse::ReadOnly, ProxyListRead::WhenAsked),
              SettingsLoadResult::Whole);
    // Deleting from a held list changes it, and the save reflects the deletion.
    ASSERT_TRUE(state.doc.DeleteAt(0));
    AppState again;
    ASSERT_TRUE(DecodeSettings(EncodeSettings(state), again));
    EXPECT_EQ(again.doc.Store().Count(), 4u);

    AppState cleared;
    ASSERT_EQ(LoadSettings(path, cleared, nullptr, SettingsUse::ReadOnly, ProxyListRead::WhenAsked),
              SettingsLoadResult::Whole);
    cleared.doc.DeleteAllProxies();
    // With every entry gone, the block is a zero count and the blocks after it are unchanged.
    EXPECT_EQ(EncodeSettings(cleared), kTokens + std::string("0\r\n") + kRestBlocks);
}

} // namespace
} // namespace tessival
