/*
 * Checks the settings file: the text encoded from an AppState, saving it to disk, and loading it
 * back. The text is a run of space-separated tokens, then the check resources with each string
 * preceded by its length, then three blocks of CRLF-ended lines, each block starting with its
 * count. SettingsWith rebuilds that text from kDefaultTokens with chosen tokens replaced, so a
 * test can change one value and decode the result. Load tests cover out-of-range values, a missing
 * file, an unreadable file, and truncated or malformed files, which are copied to Tessival.ini.bad
 * and applied as far as they go. Save tests check that a failed or cut-short write leaves the
 * previous file and no extra files.
 */
#include "core/SettingsFile.h"

#include "core/AppState.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace tessival {
namespace {

// The encoding of a default AppState up to its last token, the resource count. The tests treat it
// as the expected text.
constexpr const char* kDefaultTokens =
    "50 118 58 58 68 88 138 188 388 188 68 118 118 68 388 0 2 180 5000 30000 10 4 HTTP 0 "
    "3232235521 8080 5000 30 5000 45000 30 0 0 0 10 8 ";

// Length-prefixes each string so spaces inside it survive, so "needle one" becomes "10 needle
// one". An empty string gives "0" followed by two spaces.
std::string ResourceTokens(const std::vector<CheckResource>& resources)
{
    std::string text;
    for (const CheckResource& r : resources)
        text += std::to_string(r.active) + " " + std::to_string(r.verifyUrl.size()) + " " +
                r.verifyUrl + " " + std::to_string(r.verifyString.size()) + " " + r.verifyString +
                " ";
    return text;
}

// The default tokens 1 to 35 with some replaced (index 0 is token 1), the default resources
// and three empty blocks.
std::string SettingsWith(const std::map<int, std::string>& replaced)
{
    std::vector<std::string> tokens;
    std::string all = kDefaultTokens;
    // The split relies on the text ending in a space: the last find lands on that space, so at
    // becomes size and the loop stops.
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t space = all.find(' ', at);
        tokens.push_back(all.substr(at, space - at));
        at = space + 1;
    }
    // Token 22 is the settings text "4 HTTP": two pieces here, joined back below.
    tokens[21] += " " + tokens[22];
    tokens.erase(tokens.begin() + 22);
    for (const auto& [index, text] : replaced)
        tokens.at(static_cast<std::size_t>(index)) = text;
    std::string text;
    for (const std::string& token : tokens)
        text += token + " ";
    // The three "0" lines are the empty list blocks, and nothing follows them.
    return text + ResourceTokens(DefaultCheckResources()) + "0\r\n0\r\n0\r\n";
}

TEST(SettingsFile, DefaultsAreTheDocumentedTokensThenResourcesThenEmptyBlocks)
{
    AppState state;
    const std::string bytes = EncodeSettings(state);
    EXPECT_EQ(bytes, std::string(kDefaultTokens) + ResourceTokens(DefaultCheckResources()) +
                         "0\r\n0\r\n0\r\n");
    // Checks SettingsWith itself. With nothing replaced, it must rebuild the encoder's text
    // exactly, since every case built on it depends on that.
    EXPECT_EQ(SettingsWith({}), bytes);
}

TEST(SettingsFile, EveryOptionAndListSurvivesSaveAndLoad)
{
    test::TempDir dir;
    AppState state;
    // 65535 is the largest value a width keeps, because widths keep only their low 16 bits, as the
    // accept rules test shows.
    state.columnWidths.proxyList = {1, 2, 3, 4, 5, 6, 65535};
    state.columnWidths.webResources = {7, 8, 9};
    state.columnWidths.scanTasks = {10, 11, 12, 13, 0};
    state.general = {1, 0, 5, 0, 0}; // minimize and run at start-up live outside the file
    // Covers several schemes, an empty verify string, a URL with a user and a password, and an
    // inactive entry with an empty URL. Together these exercise the length prefix for empty text
    // and the active flags.
    state.checkResources = {{"http://127.0.0.1/a", "needle one", 1},
                            {"https://127.0.0.1/b", "", 1},
                            {"ftp://u:p@127.0.0.1/", "x", 1},
                            {"", "unused", 0}};
    CheckOptions check{1000, 2000, 3, 1, 1, 1, 38};
    state.doc.SetCheckOptions(check, DeriveActiveCheckSet(state.checkResources));
    state.webResources.SetDownloadOptions({599000, 1799999, 199, "SOCKS5", 1, 0x7F000001, 3128});
    state.scanTasks.SetScanOptions({101, 500});
    ProxyServer proxy =
        test::MakeProxy("HTTP", "127.0.0.2", 8080, "user name", "pass word", "remark with  spaces");
    proxy.ticked = 1;
    proxy.time = 0.123456789;
    proxy.status = ProxyStatus::Working;
    state.doc.Store().AddLoaded(proxy);
    state.doc.Store().AddLoaded(test::MakeProxy("", "127.0.0.3", 1));
    state.webResources.AppendLoaded({"name", "http://127.0.0.1/list", "r"});
    state.scanTasks.AppendLoaded({"SOCKS5", "127.0.0.1", "127.0.0.9", "1080", "scan r"});

    ASSERT_TRUE(SaveSettings(dir / kSettingsFileName, state));
    struct stat info {};
    ASSERT_EQ(stat((dir / kSettingsFileName).c_str(), &info), 0);
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    AppState back;
    ASSERT_EQ(LoadSettings(dir / kSettingsFileName, back), SettingsLoadResult::Whole);
    EXPECT_EQ(back.columnWidths, state.columnWidths);
    EXPECT_EQ(back.general, state.general);
    ASSERT_EQ(back.checkResources.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.checkResources[i].verifyUrl, state.checkResources[i].verifyUrl);
        EXPECT_EQ(back.checkResources[i].verifyString, state.checkResources[i].verifyString);
        EXPECT_EQ(back.checkResources[i].active, state.checkResources[i].active);
    }
    EXPECT_EQ(back.doc.GetCheckOptions(), check);
    // Derived from the loaded resources, so the inactive fourth entry is left out and the https
    // string stays empty.
    EXPECT_EQ(back.doc.ActiveChecks(),
              (ActiveCheckSet{"http://127.0.0.1/a", "needle one", "https://127.0.0.1/b", "",
                              "ftp://u:p@127.0.0.1/"}));
    EXPECT_EQ(back.webResources.GetDownloadOptions(), state.webResources.GetDownloadOptions());
    EXPECT_EQ(back.webResources.GetDownloadOptions().connectTimeoutMs, 599000u);
    EXPECT_EQ(back.scanTasks.GetScanOptions(), (ScanOptions{101, 500}));
    // For example, 0.123456789 is written as 0.123457, so the expected entry is rounded the same
    // way.
    proxy.time = 0.123457; // six significant digits on disk
    EXPECT_EQ(
        test::Describe(back.doc.Store().Snapshot()),
        (std::vector{test::Describe(proxy), test::Describe(test::MakeProxy("", "127.0.0.3", 1))}));
    ASSERT_EQ(back.webResources.Count(), 1u);
    EXPECT_EQ(back.webResources.At(0), state.webResources.At(0));
    ASSERT_EQ(back.scanTasks.Count(), 1u);
    EXPECT_EQ(back.scanTasks.At(0), state.scanTasks.At(0));

    // Re-encoding the loaded state gives back the saved bytes, so a round trip loses and reorders
    // nothing.
    EXPECT_EQ(EncodeSettings(back), dir.Read(kSettingsFileName));
}

TEST(SettingsFile, LoadedValuesPassTheAcceptRules)
{
    struct Case {
        const char* name;
        int token; // 0-based: token 1 is 0
        std::string text;
        std::function<bool(const AppState&)> holds;
    };
    auto download = [](const AppState& s) { return s.webResources.GetDownloadOptions(); };
    auto scan = [](const AppState& s) { return s.scanTasks.GetScanOptions(); };
    // The cases use these indexes: 0–14 are column widths, 17 is the timed check interval, 18–24
    // are download options, 25–26 are scan options, 27–33 are check options and 34 is the resource
    // count. An out-of-range value is dropped and the default kept, so connect timeout 600000
    // leaves 5000 while 599000 is taken. A width of 65636 keeps 65636 − 65536 = 100.
    const Case cases[] = {
        {"download connect 600000 ignored", 18, "600000",
         [&](const AppState& s) { return download(s).connectTimeoutMs == 5000; }},
        {"download connect 599000 taken", 18, "599000",
         [&](const AppState& s) { return download(s).connectTimeoutMs == 599000; }},
        {"download connect 0 ignored", 18, "0",
         [&](const AppState& s) { return download(s).connectTimeoutMs == 5000; }},
        {"download timeout 1800000 ignored", 19, "1800000",
         [&](const AppState& s) { return download(s).downloadTimeoutMs == 30000; }},
        {"download timeout 1799999 taken", 19, "1799999",
         [&](const AppState& s) { return download(s).downloadTimeoutMs == 1799999; }},
        {"download threads 200 ignored", 20, "200",
         [&](const AppState& s) { return download(s).threads == 10; }},
        {"download threads 199 taken", 20, "199",
         [&](const AppState& s) { return download(s).threads == 199; }},
        {"empty default type read back empty", 21, "0 ",
         [&](const AppState& s) { return download(s).defaultProxyType.empty(); }},
        {"any default type text", 21, "6 SOCKS5",
         [&](const AppState& s) { return download(s).defaultProxyType == "SOCKS5"; }},
        {"download proxy address 0 ignored", 23, "0",
         [&](const AppState& s) { return download(s).proxyAddress == 0xC0A80001; }},
        {"download proxy port 0 ignored", 24, "0",
         [&](const AppState& s) { return download(s).proxyPort == 8080; }},
        {"scan connect 100 ignored", 25, "100",
         [&](const AppState& s) { return scan(s).connectTimeoutMs == 5000; }},
        {"scan connect 101 taken", 25, "101",
         [&](const AppState& s) { return scan(s).connectTimeoutMs == 101; }},
        {"scan connect 600000 ignored", 25, "600000",
         [&](const AppState& s) { return scan(s).connectTimeoutMs == 5000; }},
        {"scan threads 501 ignored", 26, "501",
         [&](const AppState& s) { return scan(s).threads == 30; }},
        {"scan threads 500 taken", 26, "500",
         [&](const AppState& s) { return scan(s).threads == 500; }},
        {"width keeps its low 16 bits", 0, "65636",
         [](const AppState& s) { return s.columnWidths.proxyList[0] == 100; }},
        {"last scan width too", 14, "65536",
         [](const AppState& s) { return s.columnWidths.scanTasks[4] == 0; }},
        {"interval 5 from the file taken", 17, "5",
         [](const AppState& s) { return s.general.timedCheckIntervalMinutes == 5; }},
        {"check values taken as read", 29, "0",
         [](const AppState& s) { return s.doc.GetCheckOptions().threads == 0; }},
        {"best count taken as read", 33, "4000000000",
         [](const AppState& s) { return s.doc.GetCheckOptions().bestCount == 4000000000u; }},
    };
    for (const Case& c : cases) {
        AppState state;
        // Decoding must succeed in every case, because an out-of-range value is skipped rather
        // than treated as damage.
        ASSERT_TRUE(DecodeSettings(SettingsWith({{c.token, c.text}}), state)) << c.name;
        EXPECT_TRUE(c.holds(state)) << c.name;
    }

    // An empty default type is written as its length and two spaces.
    AppState state;
    DownloadOptions options = state.webResources.GetDownloadOptions();
    options.defaultProxyType.clear();
    state.webResources.SetDownloadOptions(options);
    EXPECT_EQ(EncodeSettings(state), SettingsWith({{21, "0 "}}));
    // The empty type sits between the download threads, 10, and the next token, 0. So the text
    // holds "0", the joining space and the space that follows the empty string.
    EXPECT_NE(EncodeSettings(state).find(" 10 0  0 3232235521 "), std::string::npos);
}

TEST(SettingsFile, NoFileLeavesEveryDefault)
{
    test::TempDir dir;
    AppState state;
    // A missing file creates nothing and leaves every default, so the encoding equals the default
    // text.
    EXPECT_EQ(LoadSettings(dir / kSettingsFileName, state), SettingsLoadResult::NoFile);
    EXPECT_EQ(EncodeSettings(state), SettingsWith({}));
    EXPECT_FALSE(std::filesystem::exists(dir / kSettingsFileName));
}

TEST(SettingsFile, AResourceListWithoutActiveFtpLeavesTheFtpUrlEmpty)
{
    std::string head = kDefaultTokens;
    // The last token, the resource count 8, becomes 2.
    head.replace(head.size() - 2, 2, "2 "); // two resources follow
    AppState state;
    // Each resource is an active flag followed by length-prefixed text. There is an active http
    // resource with string "A", then an inactive ftp resource with an empty string, then the three
    // empty blocks.
    ASSERT_TRUE(DecodeSettings(head + "1 9 http://a/ 1 A 0 7 ftp://f 0 0\r\n0\r\n0\r\n", state));
    // The inactive ftp resource is not used, so the ftp URL stays empty. The two resources read
    // from the file replace the eight defaults.
    EXPECT_EQ(state.doc.ActiveChecks(), (ActiveCheckSet{"http://a/", "A", "", "", ""}));
    EXPECT_EQ(state.checkResources.size(), 2u);
}

TEST(SettingsFile, ATruncatedFileIsKeptAsBadAndWhatCameBeforeIsApplied)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::function<bool(const AppState&)> holds;
    };
    // Width 0 and the scan connect timeout differ from the defaults, so each case can tell whether
    // they were applied.
    const std::string full = SettingsWith({{0, "77"}, {25, "4000"}});
    // The last nine bytes are the three "0\r\n" blocks. Cutting them off leaves room for a
    // hand-written proxy block.
    const std::size_t blocks = full.size() - 9;
    const Case cases[] = {
        {"cut in the tokens", full.substr(0, 40),
         [](const AppState& s) {
             // The first width lies within the first 40 bytes, but the scan connect token is never
             // reached, so it keeps 5000.
             return s.columnWidths.proxyList[0] == 77 &&
                    s.scanTasks.GetScanOptions().connectTimeoutMs == 5000;
         }},
        {"cut in the resources", full.substr(0, full.find("My MSN")),
         [](const AppState& s) {
             // "My MSN" is the second default resource's verify string, so all tokens are read but
             // the resource list is not, and the eight defaults stay.
             return s.scanTasks.GetScanOptions().connectTimeoutMs == 4000 &&
                    s.checkResources.size() == 8;
         }},
        {"huge resource count", SettingsWith({{34, "4294967295"}}),
         [](const AppState& s) { return s.checkResources.size() == 8; }},
        {"cut in the proxy block",
         full.substr(0, blocks) + "2\r\n0 4 HTTP 1 1 0 0 0 5 0\r\n0 4 HTTP",
         [](const AppState& s) {
             // The count says two entries but only one full line follows. That entry is applied,
             // and the web resource block after it is never reached.
             return s.doc.Store().Count() == 1 && s.webResources.Count() == 0;
         }},
        {"a malformed number", SettingsWith({{3, "99"}, {5, "1x8"}, {6, "77"}}),
         [](const AppState& s) {
             // Reading stops at the malformed token 5. Token 3 before it is applied, while token 6
             // after it keeps its default 138.
             return s.columnWidths.proxyList[3] == 99 && s.columnWidths.proxyList[6] == 138;
         }},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.Write(kSettingsFileName, c.bytes);
        AppState state;
        state.scanTasks.AppendLoaded({"HTTP", "1.0.0.1", "1.0.0.1", "80", ""});
        std::string note;
        // Each case ends as Partial, keeps an owner-only copy of the exact bytes as
        // Tessival.ini.bad, and names that copy in the note.
        EXPECT_EQ(LoadSettings(dir / kSettingsFileName, state, &note), SettingsLoadResult::Partial)
            << c.name;
        EXPECT_TRUE(c.holds(state)) << c.name;
        EXPECT_NE(note.find("Tessival.ini.bad"), std::string::npos) << c.name << ": " << note;
        EXPECT_EQ(dir.Read("Tessival.ini.bad"), c.bytes) << c.name;
        struct stat info {};
        ASSERT_EQ(stat((dir / "Tessival.ini.bad").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
    }
}

TEST(SettingsFile, AFileThatCannotBeReadIsRefusedAndLeftAlone)
{
    // Reading the process's own memory file at offset 0 fails with an I/O error, for root too.
    test::TempDir dir;
    // The settings name now points at a file whose every read fails.
    std::filesystem::create_symlink("/proc/self/mem", dir / kSettingsFileName);
    for (const SettingsUse use : {SettingsUse::ReadOnly, SettingsUse::ReadWrite}) {
        AppState state;
        std::string note;
        // Both uses refuse the file, and the note names it and contains "owned by".
        ASSERT_EQ(LoadSettings(dir / kSettingsFileName, state, &note, use),
                  SettingsLoadResult::Refused);
        EXPECT_NE(note.find("Tessival.ini"), std::string::npos) << note;
        EXPECT_NE(note.find("owned by"), std::string::npos) << note;
    }
    // Refusal touches nothing: the link stays, and no .bad entry exists. The check is made without
    // following links, so even a dangling link would count as an entry.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / kSettingsFileName));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(dir / "Tessival.ini.bad")));
}

// A damaged file whose copy cannot be kept (here: the folder is full, or unwritable) must not
// be replaced by the part that could be read.
TEST(SettingsFile, ADamagedFileWhoseCopyCannotBeKeptIsRefused)
{
    test::TempDir dir;
    const std::string cut = SettingsWith({}).substr(0, 40);
    dir.Write(kSettingsFileName, cut);
    std::filesystem::create_directory(dir / "Tessival.ini.bad"); // a copy cannot be renamed over it
    AppState state;
    std::string note;
    // The cut file stays byte for byte as it was, and the note says so.
    EXPECT_EQ(LoadSettings(dir / kSettingsFileName, state, &note), SettingsLoadResult::Refused);
    EXPECT_NE(note.find("nothing was changed"), std::string::npos) << note;
    EXPECT_EQ(dir.Read(kSettingsFileName), cut);

    // Read-only, it is shown as far as it goes and nothing is written.
    std::filesystem::remove(dir / "Tessival.ini.bad");
    // Read-only, the load is Partial and no copy is made, even though the folder would now allow
    // one.
    EXPECT_EQ(LoadSettings(dir / kSettingsFileName, state, &note, SettingsUse::ReadOnly),
              SettingsLoadResult::Partial);
    EXPECT_FALSE(std::filesystem::exists(dir / "Tessival.ini.bad"));
}

TEST(SettingsFile, AFailedSaveLeavesTheOldFile)
{
    test::TempDir dir;
    AppState state;
    state.general.timedCheckOn = 1;
    dir.Write("parent", "a regular file");
    std::string error;
    // The target's parent is a regular file, so no file can be created there, and an error text
    // comes back.
    EXPECT_FALSE(SaveSettings(dir / "parent" / kSettingsFileName, state, &error));
    EXPECT_FALSE(error.empty());

    std::filesystem::create_directory(dir / "home");
    std::filesystem::create_directory(dir / "home" / kSettingsFileName);
    // The target name is taken by a directory. The save fails and leaves that directory empty, and
    // home still holds only that one entry, so nothing else was left behind.
    EXPECT_FALSE(SaveSettings(dir / "home" / kSettingsFileName, state));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home" / kSettingsFileName));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "home" / kSettingsFileName));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "home"),
                            std::filesystem::directory_iterator()),
              1);

    dir.Write(kSettingsFileName, "previous");
    // An existing regular file is replaced by the full encoding.
    ASSERT_TRUE(SaveSettings(dir / kSettingsFileName, state));
    EXPECT_EQ(dir.Read(kSettingsFileName), EncodeSettings(state));
}

// A disk that fills part-way through a large save (the file-size limit stands in for it),
// whether the list is encoded piece by piece or its bytes as read are written back.
TEST(SettingsFile, ASaveCutShortPartWayLeavesTheOldFile)
{
    test::TempDir dir;
    const auto path = dir / kSettingsFileName;
    AppState state;
    // 150000 entries make the saved file larger than 4 MiB, so it is written in several pieces and
    // the 2 MiB limit below cuts it part-way. Times run from 0 to 4.999.
    std::vector<ProxyFields> entries(150000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].type = "HTTP";
        entries[i].address = 0x7F000000u + static_cast<std::uint32_t>(i);
        entries[i].port = 8080;
        entries[i].time = static_cast<double>(i % 5000) / 1000;
    }
    state.doc.Store().AddLoaded(entries, nullptr);
    ASSERT_TRUE(SaveSettings(path, state));
    const std::string before = dir.Read(kSettingsFileName);
    ASSERT_GT(before.size(), std::size_t{4} << 20); // several pieces

    AppState deferred;
    // WhenAsked leaves the proxy block unread, so saving this state writes the block's bytes as
    // read rather than encoding entries.
    ASSERT_EQ(
        LoadSettings(path, deferred, nullptr, SettingsUse::ReadOnly, ProxyListRead::WhenAsked),
        SettingsLoadResult::Whole);
    ASSERT_TRUE(deferred.doc.Store().Deferred());
    // The added entry makes this state's encoding differ from the file on disk.
    state.doc.Store().AddLoaded(test::MakeProxy("SOCKS5", "127.9.9.9", 1080));

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Caps file size at 2 MiB and keeps the hard limit, so the old limit can be restored.
    const rlimit small{rlim_t{2} << 20, limit.rlim_max};
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG, "File too large", instead of
    // ending the process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string encodedError;
    std::string rawError;
    const bool encodedSaved = SaveSettings(path, state, &encodedError);
    const bool rawSaved = SaveSettings(path, deferred, &rawError);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);

    // The limit and the signal handler are restored before any check, so later file writes in the
    // suite are not capped.
    EXPECT_FALSE(encodedSaved);
    EXPECT_NE(encodedError.find("File too large"), std::string::npos) << encodedError;
    EXPECT_FALSE(rawSaved);
    EXPECT_NE(rawError.find("File too large"), std::string::npos) << rawError;
    // The old file is intact and the folder holds only that file, so neither save left a partial
    // or temporary file.
    EXPECT_EQ(dir.Read(kSettingsFileName), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace tessival
