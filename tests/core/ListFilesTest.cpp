/*
 * Checks the text format of the proxy, web and scan lists, and the file routines that save, load
 * and append them. Each record is one line of space-separated fields, and each text is written as
 * its length followed by the text itself. The block tests go through SaveProxies, LoadProxies and
 * AppendProxies and their web and scan counterparts. The file tests go through SaveByExtension,
 * LoadByExtension and AppendByExtension on an AppState, which choose the blocks from the
 * extension. They also check the owner and mode of the saved files and what a failed or
 * interrupted save leaves behind.
 */
#include "core/ListFiles.h"

#include "core/AppState.h"
#include "core/TextFormat.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"
#include "support/ProxyText.h"
#include "support/RecordingStoreObserver.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessival {
namespace {

using test::Describe;
using test::MakeProxy;

// Serialises only the document's proxy list, so the tests can compare its bytes exactly.
std::string ProxyBlock(const CTessivalDoc& doc)
{
    TokenWriter out;
    SaveProxies(out, doc);
    return out.TakeBytes();
}

TEST(ListEncoding, ProxyRecordIsTheDocumentedLine)
{
    CTessivalDoc doc;
    ProxyServer entry = MakeProxy("HTTP", "10.0.0.1", 8080, "", "", "fast one");
    entry.ticked = 1;
    entry.time = 0.42;
    entry.status = ProxyStatus::Working;
    doc.Store().AddLoaded(entry);
    EXPECT_EQ(ProxyBlock(doc), "1\r\n1 4 HTTP 167772161 8080 0 0 0.42 1 8 fast one\r\n");

    CTessivalDoc empty;
    // An empty list is still a block: just its count line.
    EXPECT_EQ(ProxyBlock(empty), "0\r\n");
}

TEST(ListEncoding, TimesAreWrittenAsPercentPointSixG)
{
    struct Case {
        double time;
        const char* text;
    };
    // %.6g switches to an exponent once the exponent reaches the precision: 100000 (e+05) stays
    // plain, while 1234567 (e+06) becomes 1.23457e+06.
    const Case cases[] = {{0.123456789, "0.123457"},
                          {12345678, "1.23457e+07"},
                          {0, "0"},
                          {0.5, "0.5"},
                          {1e-5, "1e-05"},
                          {100000, "100000"},
                          {1234567, "1.23457e+06"}};
    for (const Case& c : cases) {
        CTessivalDoc doc;
        ProxyServer entry = MakeProxy("SOCKS5", "0.0.0.1", 1);
        entry.time = c.time;
        doc.Store().AddLoaded(entry);
        // MakeProxy with no extra texts gives ticked 0, empty user and password, status 5 and an
        // empty remark.
        EXPECT_EQ(ProxyBlock(doc), "1\r\n0 6 SOCKS5 1 1 0 0 " + std::string(c.text) + " 5 0\r\n");
    }

    // 0.123456789 reads back as what was written.
    CTessivalDoc doc;
    TokenReader in("1\r\n0 4 HTTP 1 1 0 0 0.123457 1 0\r\n");
    ASSERT_TRUE(LoadProxies(in, doc));
    ProxyServer out;
    ASSERT_TRUE(doc.Store().GetAt(0, out));
    // The loaded time is the double that "0.123457" parses to, not the original 0.123456789,
    // because only six significant digits are stored.
    EXPECT_EQ(out.time, 0.123457);
}

// The number texts never depend on the locale, yet must be the C library's own forms.
TEST(ListEncoding, NumberTextsAreThoseOfPrintfInTheCLocale)
{
    // Odd rounds use raw 64-bit patterns and skip NaN and infinity. Even rounds use up to eight
    // decimal digits scaled down by 10^0 to 10^11. The fixed seed repeats the same values on every
    // run.
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        double value = 0;
        if (i % 2) {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
        } else {
            value = static_cast<double>(random() % 100000000) / std::pow(10.0, random() % 12);
        }
        char expected[400]; // "%.1f" of the largest double has 309 digits
        std::snprintf(expected, sizeof expected, "%.6g", value);
        ASSERT_EQ(FormatDouble6g(value), expected);
        std::snprintf(expected, sizeof expected, "%.1f", value);
        ASSERT_EQ(FormatFixed1(value), expected);
        // What is written reads back as the value it stands for.
        const auto back = ParseDecimalDouble(FormatDouble6g(value));
        ASSERT_TRUE(back.has_value()) << FormatDouble6g(value);
        // Parsing the written text must match strtod bit for bit, not just come close.
        ASSERT_EQ(*back, std::strtod(FormatDouble6g(value).c_str(), nullptr));
    }
}

TEST(ListEncoding, TextsWithSpacesAndEmptyTextsSurviveSaveAndLoad)
{
    CTessivalDoc doc;
    // The length prefixes are what keep spaces: " pass word " is 11 characters, so its leading and
    // trailing spaces appear as the doubled spaces in the expected line.
    ProxyServer spaced = MakeProxy("HTTP", "1.2.3.4", 3128, "john smith", " pass word ", "  two  ");
    spaced.time = 1.5;
    spaced.status = ProxyStatus::NotMatched;
    doc.Store().AddLoaded(spaced);
    ProxyServer bare = MakeProxy("", "255.255.255.254", 65535);
    bare.ticked = 1;
    doc.Store().AddLoaded(bare);

    const std::string bytes = ProxyBlock(doc);
    EXPECT_EQ(bytes, "2\r\n"
                     "0 4 HTTP 16909060 3128 10 john smith 11  pass word  1.5 4 7   two  \r\n"
                     "1 0  4294967294 65535 0 0 0 5 0\r\n");

    CTessivalDoc back;
    TokenReader in(bytes);
    ASSERT_TRUE(LoadProxies(in, back));
    // The reader must have used up every byte, the final CRLF included.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(Describe(back.Store().Snapshot()), Describe(doc.Store().Snapshot()));
}

TEST(ListEncoding, WebAndScanRecordsAreTheDocumentedLines)
{
    WebResourceList web;
    web.AppendLoaded({"A list", "http://127.0.0.1/list.txt", ""});
    web.AppendLoaded({"", "u", "note here"});
    TokenWriter webOut;
    SaveWebResources(webOut, web);
    // A web record is name, URL and remark, each with its length prefix. A scan record has five
    // texts: type, first address, last address, port and remark.
    EXPECT_EQ(webOut.Bytes(),
              "2\r\n6 A list 25 http://127.0.0.1/list.txt 0\r\n0 1 u 9 note here\r\n");

    ScanTaskList scan;
    scan.AppendLoaded({"HTTP", "10.0.0.1", "10.0.0.255", "8080", ""});
    TokenWriter scanOut;
    SaveScanTasks(scanOut, scan);
    EXPECT_EQ(scanOut.Bytes(), "1\r\n4 HTTP 8 10.0.0.1 10 10.0.0.255 4 8080 0\r\n");

    WebResourceList webBack;
    TokenReader webIn(webOut.Bytes());
    ASSERT_TRUE(LoadWebResources(webIn, webBack));
    ASSERT_EQ(webBack.Count(), 2u);
    EXPECT_EQ(webBack.At(0), web.At(0));
    EXPECT_EQ(webBack.At(1), web.At(1));
}

TEST(ListEncoding, LoadEmptiesFirstAppendKeepsWhatIsListed)
{
    CTessivalDoc doc;
    ProxyServer held = MakeProxy("HTTP", "1.1.1.1", 80, "", "", "mine");
    held.ticked = 1;
    held.status = ProxyStatus::Working;
    held.time = 0.3;
    doc.Store().AddLoaded(held);
    doc.Store().AddLoaded(MakeProxy("HTTP", "9.9.9.9", 9));

    // The file repeats the held key (with another result) and one of its own records.
    const std::string file = "3\r\n"
                             "0 4 HTTP 16843009 80 0 0 2 6 6 theirs\r\n"
                             "0 4 HTTP 33686018 80 0 0 0 5 0\r\n"
                             "1 4 HTTP 33686018 80 0 0 0.7 1 5 again\r\n";
    test::RecordingStoreObserver view(doc.Store());
    TokenReader append(file);
    ASSERT_TRUE(AppendProxies(append, doc));
    EXPECT_EQ(view.Take(), std::vector<std::string>{"insert 2+1"}); // told once, for the block
    EXPECT_EQ(Describe(doc.Store().Snapshot()),
              (std::vector{Describe(held), Describe(MakeProxy("HTTP", "9.9.9.9", 9)),
                           Describe(MakeProxy("HTTP", "2.2.2.2", 80))}));

    TokenReader load(file);
    ASSERT_TRUE(LoadProxies(load, doc));
    EXPECT_EQ(view.Take(), std::vector<std::string>{"reset"}); // the whole list replaced
    ProxyServer theirs = MakeProxy("HTTP", "1.1.1.1", 80, "", "", "theirs");
    theirs.time = 2;
    theirs.status = ProxyStatus::NotConnected;
    EXPECT_EQ(Describe(doc.Store().Snapshot()),
              (std::vector{Describe(theirs), Describe(MakeProxy("HTTP", "2.2.2.2", 80))}));
}

TEST(ListEncoding, WebRecordsWithAListedUrlAreSkippedScanRecordsNever)
{
    WebResourceList web;
    web.AppendLoaded({"old", "http://127.0.0.1/a", "kept"});
    TokenReader webIn("3\r\n3 new 18 http://127.0.0.1/a 0\r\n1 b 18 http://127.0.0.1/b 0\r\n"
                      "1 c 18 http://127.0.0.1/b 0\r\n1 d 18 http://127.0.0.1/B 0\r\n");
    // Record a repeats a listed URL and the second b repeats one already read from this block, so
    // both are skipped, leaving old and b.
    ASSERT_TRUE(AppendWebResources(webIn, web)); // the count says 3: the fourth line is left
    ASSERT_EQ(web.Count(), 2u);
    EXPECT_EQ(web.At(0), (WebResource{"old", "http://127.0.0.1/a", "kept"}));
    EXPECT_EQ(web.At(1), (WebResource{"b", "http://127.0.0.1/b", ""}));

    ScanTaskList scan;
    scan.AppendLoaded({"HTTP", "1.0.0.1", "1.0.0.2", "80", ""});
    const std::string twice =
        "2\r\n4 HTTP 7 1.0.0.1 7 1.0.0.2 2 80 0\r\n4 HTTP 7 1.0.0.1 7 1.0.0.2 2 80 0\r\n";
    TokenReader append(twice);
    ASSERT_TRUE(AppendScanTasks(append, scan));
    // Scan tasks are appended even when they repeat, so 1 + 2 = 3.
    EXPECT_EQ(scan.Count(), 3u);
    TokenReader load(twice);
    ASSERT_TRUE(LoadScanTasks(load, scan));
    EXPECT_EQ(scan.Count(), 2u);
    EXPECT_EQ(scan.CountScanAddresses(), 4u);
}

// What a reader keeps of malformed or cut input: the whole records before the first bad field.
TEST(ListEncoding, MalformedProxyBlocksKeepWholeRecordsBeforeTheBadField)
{
    const std::string good = "0 4 HTTP 1 1 0 0 0 5 0\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t kept;
    };
    // A count up to 2^32 − 1 is accepted, and the reader then fails at the missing second record,
    // so one record is kept. 2^32 is refused at the count itself. Lengths, addresses, ports,
    // statuses and ticked values outside their ranges end the read at that record.
    const Case cases[] = {
        {"no count", "", 0},
        {"count not a number", "x\r\n", 0},
        {"negative count", "-1\r\n" + good, 0},
        {"huge count, one record", "4294967295\r\n" + good, 1},
        {"count past 32 bits", "4294967296\r\n" + good, 0},
        {"cut inside the second record", "2\r\n" + good + "0 4 HT", 1},
        {"cut before a closing text", "2\r\n" + good + "0 4 HTTP 2 1 0 0 0 5", 1},
        {"negative text length", "2\r\n" + good + "0 -4 HTTP 2 1 0 0 0 5 0\r\n", 1},
        {"text length past the end", "2\r\n" + good + "0 4 HTTP 2 1 0 0 0 5 99 remark\r\n", 1},
        {"length 2^31", "2\r\n" + good + "0 2147483648 HTTP 2 1 0 0 0 5 0\r\n", 1},
        {"address out of range", "2\r\n" + good + "0 4 HTTP 4294967296 1 0 0 0 5 0\r\n", 1},
        {"port out of range", "2\r\n" + good + "0 4 HTTP 2 65536 0 0 0 5 0\r\n", 1},
        {"negative port", "2\r\n" + good + "0 4 HTTP 2 -1 0 0 0 5 0\r\n", 1},
        {"nan time", "2\r\n" + good + "0 4 HTTP 2 1 0 0 nan 5 0\r\n", 1},
        {"inf time", "2\r\n" + good + "0 4 HTTP 2 1 0 0 inf 5 0\r\n", 1},
        {"hex time", "2\r\n" + good + "0 4 HTTP 2 1 0 0 0x1p3 5 0\r\n", 1},
        {"status with letters", "2\r\n" + good + "0 4 HTTP 2 1 0 0 0 5x 0\r\n", 1},
        {"ticked out of range", "2\r\n" + good + "2147483648 4 HTTP 2 1 0 0 0 5 0\r\n", 1},
        {"a third record that is not there",
         "3\r\n" + good + good.substr(0, 9) + "2" + good.substr(10), 2},
    };
    for (const Case& c : cases) {
        CTessivalDoc doc;
        // This entry is never kept in any case, which shows the old list is cleared even when the
        // count itself is bad.
        doc.Store().AddNew(MakeProxy("FTP", "7.7.7.7", 21)); // Load empties the list first
        TokenReader in(c.bytes);
        const bool whole = LoadProxies(in, doc);
        EXPECT_FALSE(whole) << c.name;
        EXPECT_TRUE(in.Failed()) << c.name;
        EXPECT_EQ(doc.Store().Count(), c.kept) << c.name;
        // Once stopped, the reader gives nothing more.
        EXPECT_FALSE(in.UInt().has_value()) << c.name;
    }
}

TEST(ListEncoding, MalformedWebAndScanBlocksStopAtTheBadField)
{
    WebResourceList web;
    // The second record claims a 5-byte URL, so "v 0\r\n" is taken as the URL and the remark
    // length is missing.
    TokenReader webIn("3\r\n1 a 1 u 0\r\n1 b 5 v 0\r\n");
    EXPECT_FALSE(LoadWebResources(webIn, web));
    EXPECT_EQ(web.Count(), 1u);

    ScanTaskList scan;
    TokenReader scanIn(
        "2\r\n4 HTTP 7 1.0.0.1 7 1.0.0.2 2 80 0\r\n4 HTTP 7 1.0.0.1 -7 1.0.0.2 2 80 0\r\n");
    EXPECT_FALSE(LoadScanTasks(scanIn, scan));
    EXPECT_EQ(scan.Count(), 1u);
}

TEST(ListEncoding, BlocksFollowTheTextAfterTheLastDotInLowerCase)
{
    struct Case {
        const char* path;
        ListFileBlocks blocks;
    };
    // The text after the last dot is lower-cased. tvw selects all three blocks, pls proxies only,
    // pdw web only and psc scan only. In "/a/dir.pls/file" that text is "pls/file", which selects
    // nothing, just as an empty text after a trailing dot does.
    const Case cases[] = {
        {"/a/b.tvw", {true, true, true}},
        {"B.TVW", {true, true, true}},
        {"x.PlS", {true, false, false}},
        {"archive.tar.pdw", {false, true, false}},
        {".psc", {false, false, true}},
        {"/a/dir.pls/file", {}},
        {"pls", {}},
        {"tvw", {}},
        {"file.txt", {}},
        {"file.pls.bak", {}},
        {"file.", {}},
    };
    for (const Case& c : cases) {
        const ListFileBlocks blocks = BlocksForPath(c.path);
        EXPECT_EQ(blocks.proxies, c.blocks.proxies) << c.path;
        EXPECT_EQ(blocks.webResources, c.blocks.webResources) << c.path;
        EXPECT_EQ(blocks.scanTasks, c.blocks.scanTasks) << c.path;
    }
}

// Gives each test a fresh temporary folder and an empty workspace. Fill adds one proxy, one web
// resource and one scan task.
class ListFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    AppState state;

    void Fill()
    {
        ProxyServer entry = MakeProxy("SOCKS4", "10.1.2.3", 1080, "u", "p w", "r");
        entry.ticked = 1;
        state.doc.Store().AddLoaded(entry);
        state.webResources.AppendLoaded({"n", "http://127.0.0.1/x", "rem"});
        state.scanTasks.AppendLoaded({"FTP", "10.0.0.1", "10.0.0.3", "21", "scan"});
    }
};

TEST_F(ListFiles, EmptyWorkspaceIsThreeZeroLinesAndUnknownExtensionAnEmptyFile)
{
    ASSERT_TRUE(SaveByExtension(dir / "empty.tvw", state));
    EXPECT_EQ(dir.Read("empty.tvw"), "0\r\n0\r\n0\r\n");

    Fill();
    dir.Write("notes.txt", "old content");
    // An unknown extension still counts as a successful save, but no block is chosen, so the old
    // content is replaced by an empty file.
    EXPECT_TRUE(SaveByExtension(dir / "notes.txt", state));
    EXPECT_EQ(dir.Read("notes.txt"), "");
    EXPECT_TRUE(SaveByExtension(dir / "noextension", state));
    EXPECT_EQ(dir.Read("noextension"), "");
}

TEST_F(ListFiles, ExtensionPicksTheBlocksInLowerCase)
{
    Fill();
    ASSERT_TRUE(SaveByExtension(dir / "all.TVW", state));
    ASSERT_TRUE(SaveByExtension(dir / "p.pls", state));
    ASSERT_TRUE(SaveByExtension(dir / "w.Pdw", state));
    ASSERT_TRUE(SaveByExtension(dir / "s.psc", state));
    const std::string proxies = "1\r\n1 6 SOCKS4 167838211 1080 1 u 3 p w 0 5 1 r\r\n";
    const std::string web = "1\r\n1 n 18 http://127.0.0.1/x 3 rem\r\n";
    const std::string scan = "1\r\n3 FTP 8 10.0.0.1 8 10.0.0.3 2 21 4 scan\r\n";
    EXPECT_EQ(dir.Read("all.TVW"), proxies + web + scan);
    EXPECT_EQ(dir.Read("p.pls"), proxies);
    EXPECT_EQ(dir.Read("w.Pdw"), web);
    EXPECT_EQ(dir.Read("s.psc"), scan);

    // Files that hold passwords are for their owner only.
    struct stat info {};
    ASSERT_EQ(stat((dir / "all.TVW").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir / "p.pls").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Load replaces only the lists the file names; append extends them.
    AppState other;
    other.webResources.AppendLoaded({"mine", "http://127.0.0.1/mine", ""});
    ASSERT_TRUE(LoadByExtension(dir / "p.pls", other));
    EXPECT_EQ(Describe(other.doc.Store().Snapshot()), Describe(state.doc.Store().Snapshot()));
    EXPECT_EQ(other.webResources.Count(), 1u);
    // The proxy key is already held, so the proxy count stays at 1. The web list gains "n", and
    // the scan list, empty before, gains its task.
    ASSERT_TRUE(AppendByExtension(dir / "all.TVW", other));
    EXPECT_EQ(other.doc.Store().Count(), 1u);
    EXPECT_EQ(other.webResources.Count(), 2u);
    EXPECT_EQ(other.scanTasks.Count(), 1u);
    // Load replaces the web list outright, so "mine" is gone.
    ASSERT_TRUE(LoadByExtension(dir / "all.TVW", other));
    EXPECT_EQ(other.webResources.Count(), 1u);
    EXPECT_EQ(other.webResources.At(0), state.webResources.At(0));
    // Scan tasks are never deduplicated, so the same task is appended a second time.
    ASSERT_TRUE(AppendByExtension(dir / "s.psc", other));
    EXPECT_EQ(other.scanTasks.Count(), 2u);
}

TEST_F(ListFiles, UnreadableOrUnknownFilesChangeNoList)
{
    Fill();
    std::string error;
    EXPECT_FALSE(LoadByExtension(dir / "missing.tvw", state, &error));
    EXPECT_FALSE(error.empty());
    dir.Write("list.txt", "1\r\n0 4 HTTP 1 1 0 0 0 5 0\r\n");
    // An unknown extension is refused for reading, and none of the lists change.
    EXPECT_FALSE(AppendByExtension(dir / "list.txt", state));
    EXPECT_EQ(state.doc.Store().Count(), 1u);
    EXPECT_EQ(state.webResources.Count(), 1u);
    EXPECT_EQ(state.scanTasks.Count(), 1u);

    // A workspace cut inside its web block: the proxy block is taken, the scan list untouched.
    dir.Write("cut.tvw", "1\r\n0 4 HTTP 1 1 0 0 0 5 0\r\n2\r\n1 a 1 u 0\r\n1 b");
    error.clear();
    EXPECT_FALSE(LoadByExtension(dir / "cut.tvw", state, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::KeyTexts(state.doc.Store().Snapshot()),
              std::vector<std::string>{"HTTP 0.0.0.1 1"});
    ASSERT_EQ(state.webResources.Count(), 1u);
    EXPECT_EQ(state.webResources.At(0).url, "u");
    EXPECT_EQ(state.scanTasks.Count(), 1u);
}

TEST_F(ListFiles, AFailedWriteLeavesTheOldFile)
{
    Fill();
    dir.Write("keep.pls", "old bytes");
    dir.Write("plainfile", "x");
    std::string error;
    // A path whose parent is a regular file cannot be created, even by root.
    EXPECT_FALSE(SaveByExtension(dir / "plainfile" / "x.pls", state, &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::create_directory(dir / "folder.pls");
    EXPECT_FALSE(SaveByExtension(dir / "folder.pls", state));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.pls"));
    EXPECT_EQ(dir.Read("keep.pls"), "old bytes");
    // No temporary files are left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // keep.pls, plainfile and folder.pls; any fourth entry would be a leftover temporary.
    EXPECT_EQ(files, 3u);
}

// A save killed part-way left its temporary; the next save of that file removes it, and
// nothing else that only looks alike.
TEST_F(ListFiles, ASaveRemovesTheTemporaryAKilledSaveOfThatFileLeft)
{
    // The child exits at once and is reaped, so its id names no running process while the test
    // runs.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0); // its process id now names no process
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getpid());
    // Temporaries are named "<target>.tmp-<process id>-<number>". Only this one has the same
    // target, a dead process and a single numeric suffix.
    const std::string leftover = "list.pls.tmp-" + dead + "-417";
    dir.Write(leftover, std::string(4096, 'p'));
    // Each of these differs from the leftover in one way: a live process, another target, a
    // non-numeric or two-part suffix, a longer target name, or not a temporary at all. Each must
    // survive the save.
    const std::vector<std::string> kept = {
        "list.pls.tmp-" + alive + "-417", // a save still in progress
        "other.pls.tmp-" + dead + "-417", // another target's
        "list.pls.tmp-" + dead + "-x",    "list.pls.tmp-" + dead + "-4-1",
        "list.plsx.tmp-" + dead + "-417", "list.pls.bak",
    };
    for (const std::string& name : kept)
        dir.Write(name, "mine");

    Fill();
    ASSERT_TRUE(SaveByExtension(dir / "list.pls", state));
    EXPECT_FALSE(std::filesystem::exists(dir / leftover));
    for (const std::string& name : kept)
        EXPECT_EQ(dir.Read(name), "mine") << name;
    EXPECT_EQ(dir.Read("list.pls"), "1\r\n1 6 SOCKS4 167838211 1080 1 u 3 p w 0 5 1 r\r\n");
}

} // namespace
} // namespace tessival

namespace tessival {
namespace {

// Records the owner and the mode of a file. The mode is masked with 07777, which keeps the setuid,
// setgid and sticky bits along with the permissions.
struct FileOwner {
    uid_t uid = 0;
    mode_t mode = 0;
};

FileOwner OwnerOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_mode & 07777};
}

// Root saving where another user could make the file first: a sticky shared folder hands the
// passwords to nobody, while another user's own data folder keeps its files theirs.
TEST(ListFileOwners, SecretsAreNeverHandedToAFileAnotherUserPutThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own files as another user";
    // The test makes files owned by uid 65534, which differs from root's 0, so that saves meet a
    // file owned by someone else.
    constexpr uid_t kOther = 65534;
    AppState state;
    ASSERT_TRUE(state.doc.Store().AddNew(test::MakeProxy("HTTP", "10.0.0.1", 80, "ann", "secret")));

    test::TempDir shared;
    // A world-writable sticky folder lets any user create a file there under their own ownership.
    ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
    for (const char* name : {"planted.pls", "planted.pdw", "planted.tvw"}) {
        const auto planted = shared.Write(name, "");
        ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
        std::string error;
        // By default, saving over a file owned by another user in such a folder is refused, and
        // the planted file stays empty and keeps its owner.
        EXPECT_FALSE(SaveByExtension(planted, state, &error)) << name;
        EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
        EXPECT_EQ(OwnerOf(planted).uid, kOther); // left as it was, empty
        EXPECT_EQ(std::filesystem::file_size(planted), 0u);

        // ForeignFile::Replace swaps in a new file owned by the saving user with mode 0600.
        ASSERT_TRUE(SaveByExtension(planted, state, &error, ForeignFile::Replace)) << error;
        EXPECT_EQ(OwnerOf(planted).uid, 0u);
        EXPECT_EQ(OwnerOf(planted).mode, 0600u);
    }

    // In a folder that the other user owns, both an existing file and a new one end up owned by
    // that user, with mode 0600.
    test::TempDir own;
    ASSERT_EQ(::chown(own.Path().c_str(), kOther, kOther), 0);
    const auto kept = own.Write("list.pls", "");
    ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
    std::string error;
    ASSERT_TRUE(SaveByExtension(kept, state, &error)) << error;
    EXPECT_EQ(OwnerOf(kept).uid, kOther);
    EXPECT_EQ(OwnerOf(kept).mode, 0600u);
    ASSERT_TRUE(SaveByExtension(own / "new.pdw", state, &error)) << error;
    EXPECT_EQ(OwnerOf(own / "new.pdw").uid, kOther);
    EXPECT_EQ(OwnerOf(own / "new.pdw").mode, 0600u);
}

TEST(PrivateFolders, MissingOnesAreMadeForTheirOwnerOnlyAndOthersLeftAlone)
{
    test::TempDir dir;
    // 0755 on the existing parent shows the call leaves the modes of folders it did not create
    // unchanged.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    std::error_code error;
    ASSERT_TRUE(CreatePrivateFolders(dir / "config/tessival", error)) << error.message();
    EXPECT_EQ(OwnerOf(dir / "config").mode, 0700u);
    EXPECT_EQ(OwnerOf(dir / "config/tessival").mode, 0700u);
    EXPECT_EQ(OwnerOf(dir.Path()).mode, 0755u);
    const auto file = dir.Write("plain", "x");
    // A path below a regular file cannot be created, so the call returns false.
    EXPECT_FALSE(CreatePrivateFolders(file / "below", error));
}

} // namespace
} // namespace tessival
