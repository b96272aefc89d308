#include "harvest/ExtractProxies.h"

#include "core/TessivalDoc.h"
#include "support/ExtractionTable.h"
#include "support/ProxyText.h"
#include "support/RecordingStoreObserver.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tessival {
namespace {

using Entries = std::vector<std::string>;

struct Extracted {
    std::size_t count;
    Entries entries;
};

Extracted Extract(std::string_view text, std::string_view defaultType = "HTTP")
{
    ProxyList list;
    const std::size_t count =
        ExtractProxies(text, defaultType, [&list](const ProxyServer& e) { return list.AddNew(e); });
    return {count, test::KeyTexts(list)};
}

TEST(ExtractProxies, EveryTextOfTheTableYieldsExactlyItsEntries)
{
    for (const test::ExtractionCase& c : test::ExtractionTable()) {
        const Extracted got = Extract(c.text);
        EXPECT_EQ(got.entries, c.entries) << c.text;
        EXPECT_EQ(got.count, c.entries.size()) << c.text;
    }
}

TEST(ExtractProxies, DownloadVariantUsesItsDefaultTypeAndCountsOnlyNewEntries)
{
    EXPECT_EQ(Extract("1.2.3.4:80 5.6.7.8:80@FTP", "SOCKS5").entries,
              (Entries{"SOCKS5 1.2.3.4 80", "FTP 5.6.7.8 80"}));
    EXPECT_EQ(Extract("9.9.9.9:99@XYZ 1.2.3.4:80@SOCKS", "SOCKS5").entries,
              (Entries{"SOCKS5 9.9.9.9 99", "SOCKS5 1.2.3.4 80"}));

    // A list that holds an entry already refuses it, and the count leaves it out.
    ProxyList list;
    list.AddNew(test::MakeProxy("HTTP", "1.2.3.4", 80));
    const auto add = [&list](const ProxyServer& e) { return list.AddNew(e); };
    EXPECT_EQ(ExtractProxies("1.2.3.4:80 1.2.3.5:80", "HTTP", add), 1u);
    EXPECT_EQ(list.Count(), 2u);

    // The caller's text is not changed, and entries come with the values of a new entry.
    const std::string text = "x 1.2.3.4:81@socks5 y";
    std::vector<ProxyServer> seen;
    ExtractProxies(text, "HTTP", [&seen](const ProxyServer& e) {
        seen.push_back(e);
        return true;
    });
    EXPECT_EQ(text, "x 1.2.3.4:81@socks5 y");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(test::Describe(seen[0]), test::Describe(test::MakeProxy("SOCKS5", "1.2.3.4", 81)));
}

// Written-out forms that other proxy lists use: a scheme gives the type, credentials are kept,
// and the forms without a colon are found; none of them is found at another address or port.
TEST(ExtractProxies, SchemesCredentialsAndWrittenOutFormsAreRead)
{
    const auto described = [](std::string_view text) {
        std::vector<std::string> found;
        ExtractProxies(text, "HTTP", [&found](const ProxyServer& e) {
            found.push_back(e.type + " " + AddressPortText(e) + " " + e.user + ":" + e.password);
            return true;
        });
        return found;
    };
    const struct {
        const char* text;
        Entries entries;
    } cases[] = {
        {"socks5://1.2.3.4:1080", {"SOCKS5 1.2.3.4:1080 :"}},
        {"SOCKS5H://1.2.3.4:1080 socks4a://1.2.3.5:1080",
         {"SOCKS5 1.2.3.4:1080 :", "SOCKS4 1.2.3.5:1080 :"}},
        {"https://1.2.3.4:443/x", {"HTTPS 1.2.3.4:443 :"}},
        {"user:pass@1.2.3.4:8080", {"HTTP 1.2.3.4:8080 user:pass"}},
        {"http://us%3Aer:p%40ss@1.2.3.4:8080", {"HTTP 1.2.3.4:8080 us:er:p@ss"}},
        {"socks5://a:b@1.2.3.4:1080\n", {"SOCKS5 1.2.3.4:1080 a:b"}},
        {"1.2.3.4:8080:user:pass word", {"HTTP 1.2.3.4:8080 user:pass"}},
        {"1.2.3.4:8080:5.6.7.8:81", {"HTTP 1.2.3.4:8080 :", "HTTP 5.6.7.8:81 :"}},
        {"1.2.3.4\t8080\n1.2.3.5   3128", {"HTTP 1.2.3.4:8080 :", "HTTP 1.2.3.5:3128 :"}},
        {"<tr><td>1.2.3.4</td>\n  <td class=\"p\">8080</td></tr>", {"HTTP 1.2.3.4:8080 :"}},
        {"<TD>1.2.3.4</TD><TD>80</TD> 5.6.7.8:81", {"HTTP 1.2.3.4:80 :", "HTTP 5.6.7.8:81 :"}},
        // Not ports: a version, a time, a second line, a sixth digit, prose.
        {"1.2.3.4 5.6", {}},
        {"1.2.3.4 12:30", {}},
        {"1.2.3.4\n8080", {}},
        {"1.2.3.4 123456", {}},
        {"1.2.3.4 0 1.2.3.5 70000", {}},
        {"ftp://1.2.3.4:21@SOCKS5", {"SOCKS5 1.2.3.4:21 :"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(c.text), c.entries) << c.text;

    std::vector<std::string> skipped;
    ExtractProxies(
        "1.2.3.4:0 300.1.1.1:80 1.2.3.4:70000", "HTTP", [](const ProxyServer&) { return true; },
        [&skipped](std::string_view candidate, std::string_view why) {
            skipped.push_back(std::string(candidate) + " " + std::string(why));
        });
    EXPECT_EQ(skipped, (Entries{"1.2.3.4:0 no port, or port 0", "300.1.1.1 not an IPv4 address",
                                "1.2.3.4:70000 port above 65535"}));
}

// Random texts made of the pieces that matter to the scanner: parts of entries, markers,
// digits, dots, colons and noise.
std::string RandomText(std::mt19937& random, std::size_t pieces)
{
    static const char* const kMarkers[] = {"@SOCKS5", "@socks4", "@HTTPS", "@http", "@FTP",
                                           "@SOC",    "@XYZ12",  "@",      "@KS5"};
    static const char* const kNoise[] = {" ",       "\n",        "a",        "x:",        ":",
                                         ".",       "..",        "\xC3\xA4", "<td>",      "</td>",
                                         "\t",      "socks5://", "http://",  "user:pw@",  ":u:p",
                                         "https:/", "@",         "%41",      "</td><td>", "  "};
    auto below = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    auto digits = [&](std::size_t most) {
        std::string run(1 + below(most), '0');
        for (char& c : run)
            c = static_cast<char>('0' + below(below(3) == 0 ? 10 : 3));
        return run;
    };
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (below(8)) {
        case 0:
        case 1:
        case 2: { // an entry, sometimes malformed
            text += digits(4) + "." + digits(3) + "." + digits(3) + "." + digits(3);
            if (below(6) != 0)
                text += ":" + digits(6);
            if (below(2) == 0)
                text += kMarkers[below(std::size(kMarkers))];
            break;
        }
        case 3:
            text += kMarkers[below(std::size(kMarkers))];
            break;
        case 4:
            text += digits(6);
            break;
        default:
            text += kNoise[below(std::size(kNoise))];
            break;
        }
    }
    return text;
}

Entries ExtractChunked(const std::string& text, std::size_t chunkSize, bool whole = false)
{
    ProxyList list;
    std::istringstream in(text);
    EXPECT_TRUE(ExtractProxiesFromStream(in, chunkSize,
                                         [&list](const ProxyServer& e) { return list.AddNew(e); }));
    return whole ? test::Describe(list) : test::KeyTexts(list);
}

TEST(ExtractProxies, ChunkBoundariesNeverChangeWhatIsFound)
{
    std::mt19937 random(20240611);
    std::size_t found = 0;
    for (int round = 0; round < 40; ++round) {
        const std::string text = RandomText(random, 20 + round * 4);
        const Entries whole = Extract(text).entries;
        found += whole.size();
        // Credentials too, not only the keys' address, port and type.
        const Entries described = ExtractChunked(text, text.size() + 1, true);
        for (std::size_t chunk = 1; chunk <= 64; ++chunk) {
            ASSERT_EQ(ExtractChunked(text, chunk), whole) << "chunk " << chunk << " text:\n"
                                                          << text;
            ASSERT_EQ(ExtractChunked(text, chunk, true), described)
                << "chunk " << chunk << " text:\n"
                << text;
        }
    }
    EXPECT_GT(found, 200u); // the texts do hold entries
}

TEST(ExtractProxies, EntriesCutInPortOrMarkerAreFoundOnce)
{
    const struct {
        const char* text;
        Entries entries;
    } cases[] = {
        {"1.2.3.4:8080", {"HTTP 1.2.3.4 8080"}},
        {"1.2.3.4:80@SOCKS5", {"SOCKS5 1.2.3.4 80"}},
        {"1.2.3.4:123456@SOCKS5", {"HTTP 1.2.3.4 12345"}},
        {"11.22.33.44:65535@https", {"HTTPS 11.22.33.44 65535"}},
    };
    for (const auto& c : cases) {
        for (std::size_t pad = 0; pad < 40; ++pad) {
            const std::string text = std::string(pad, 'z') + c.text;
            for (std::size_t chunk : {1u, 2u, 3u, 7u, 13u, 29u, 30u, 31u})
                EXPECT_EQ(ExtractChunked(text, chunk), c.entries)
                    << pad << " " << chunk << " " << c.text;
        }
    }
}

// A table row's cell that names a type types the row's entries that carry no marker of their
// own; a cell elsewhere, or one that says more than a type, does not.
TEST(ExtractProxies, ATypeCellInTheRowOfAnEntryIsItsMarker)
{
    const struct {
        std::string text;
        Entries entries;
    } cases[] = {
        {"<tr><td>1.2.3.4:80</td><td>SOCKS5</td></tr>", {"SOCKS5 1.2.3.4 80"}},
        {"<TR class=\"x\"><TD>1.2.3.4</TD><TD>1080</TD><TD> <b>socks4</b> </TD></TR>",
         {"SOCKS4 1.2.3.4 1080"}},
        {"<tr><td>HTTPS</td><td>1.2.3.4</td><td>443</td></tr>", {"HTTPS 1.2.3.4 443"}},
        {"<tr><th>SOCKS4/5</th><td>1.2.3.4:1080</td></tr>", {"SOCKS4 1.2.3.4 1080"}},
        {"<tr><td>1.2.3.4:21</td><td>ftp</td><td>HTTP</td></tr>", {"FTP 1.2.3.4 21"}},
        // Each row its own type; the marker and the scheme outrank the cell.
        {"<table><tr><td>1.1.1.1:80</td><td>HTTPS</td></tr>\n<tr><td>2.2.2.2:80</td>"
         "<td>elite</td></tr><tr><td>3.3.3.3:80@SOCKS5</td><td>HTTP</td></tr>"
         "<tr><td>socks4://4.4.4.4:80</td><td>HTTPS</td></tr></table>",
         {"HTTPS 1.1.1.1 80", "SOCKS5 2.2.2.2 80", "SOCKS5 3.3.3.3 80", "SOCKS4 4.4.4.4 80"}},
        // Not a type cell: more words, or outside the entry's row.
        {"<tr><td>1.2.3.4:80</td><td>HTTP proxy list</td></tr>", {"SOCKS5 1.2.3.4 80"}},
        {"<tr><td>HTTPS</td></tr><tr><td>1.2.3.4:80</td></tr>", {"SOCKS5 1.2.3.4 80"}},
        {"<td>1.2.3.4:80</td><td>HTTPS</td>", {"SOCKS5 1.2.3.4 80"}},
        {"<tr><td>1.2.3.4:80</td></tr><td>HTTPS</td>", {"SOCKS5 1.2.3.4 80"}},
        {"<tr><td>HTTPS</td>" + std::string(400, ' ') + "<td>1.2.3.4:80</td></tr>",
         {"SOCKS5 1.2.3.4 80"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Extract(c.text, "SOCKS5").entries, c.entries) << c.text;
}

TEST(ExtractProxies, ChunkBoundariesNeverChangeARowsType)
{
    std::mt19937 random(20261213);
    const char* const kCells[] = {"<td>HTTPS</td>", "<td> socks5 </td>",
                                  "<td>elite</td>", "<td><span>SOCKS4</span></td>",
                                  "<td>ftp</td>",   "<th>HTTP</th>"};
    const auto below = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int round = 0; round < 6; ++round) {
        std::string text = "<table>";
        for (int row = 0; row < 40; ++row) {
            const std::string address =
                "10.0." + std::to_string(round) + "." + std::to_string(row + 1);
            text += below(5) == 0 ? "\n" : "<tr>";
            text += std::string(below(120), ' ');
            if (below(2) == 0)
                text += kCells[below(std::size(kCells))];
            text += below(2) == 0 ? "<td>" + address + ":8080</td>"
                                  : "<td>" + address + "</td><td>3128</td>";
            text += std::string(below(300), ' ');
            text += kCells[below(std::size(kCells))];
            text += below(4) == 0 ? "" : "</tr>";
        }
        const Entries whole = ExtractChunked(text, text.size() + 1);
        ASSERT_EQ(whole.size(), 40u) << text;
        for (std::size_t chunk : {1u, 7u, 64u, 333u, 1000u})
            ASSERT_EQ(ExtractChunked(text, chunk), whole) << "chunk " << chunk << "\n" << text;
    }
}

class Import : public ::testing::Test {
protected:
    test::TempDir dir;
    CTessivalDoc doc;
    test::RecordingStoreObserver view{doc.Store()};

    Entries ImportBytes(const std::string& bytes)
    {
        const auto path = dir.Write("import.bin", bytes);
        EXPECT_TRUE(ImportProxiesFromFile(path, doc));
        return test::KeyTexts(doc.Store().Snapshot());
    }
};

TEST_F(Import, AnEntryCutByTheChunkBoundaryIsFoundOnceAsTheFileHoldsIt)
{
    const auto ending = [](std::string_view tail) {
        return std::string(kImportChunkSize - tail.size(), ' ') + std::string(tail);
    };
    EXPECT_EQ(ImportBytes(ending("1.2.3.4:80") + "80 rest"), Entries{"HTTP 1.2.3.4 8080"});
    doc.DeleteAllProxies();
    EXPECT_EQ(ImportBytes(ending("1.2.3.4:80@SOC") + "KS5 rest"), Entries{"SOCKS5 1.2.3.4 80"});
    doc.DeleteAllProxies();
    // A cut in the address, and a second boundary inside a port.
    std::string second = "3.4:80 ";
    second += ending("5.6.7.8:1").substr(second.size());
    EXPECT_EQ(ImportBytes(ending("1.2.") + second + "2"),
              (Entries{"HTTP 1.2.3.4 80", "HTTP 5.6.7.8 12"}));
    // Each import is told as one insert.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"insert 0+1", "reset", "insert 0+1", "reset",
                                                    "insert 0+2"}));
}

TEST_F(Import, EmptyFileAddsNothingAndTellsNothing)
{
    EXPECT_EQ(ImportBytes(""), Entries{});
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(Import, TextAfterAZeroByteInAChunkIsNotScanned)
{
    std::string bytes = "1.2.3.4:80 ";
    bytes += '\0';
    bytes += " 5.6.7.8:80 ";
    bytes.resize(kImportChunkSize, ' ');
    bytes += "9.9.9.9:99";
    EXPECT_EQ(ImportBytes(bytes), (Entries{"HTTP 1.2.3.4 80", "HTTP 9.9.9.9 99"}));
}

TEST_F(Import, Utf16TextYieldsNothing)
{
    std::string bytes = "\xFF\xFE";
    for (char c : std::string_view("1.2.3.4:80 5.6.7.8:3128@SOCKS5\r\n")) {
        bytes += c;
        bytes += '\0';
    }
    EXPECT_EQ(ImportBytes(bytes), Entries{});
}

TEST_F(Import, AFileThatCannotBeOpenedAddsNothingAndShowsNothing)
{
    EXPECT_FALSE(ImportProxiesFromFile(dir / "missing.txt", doc));
    EXPECT_EQ(doc.Store().Count(), 0u);
    EXPECT_TRUE(view.calls.empty());
}

} // namespace
} // namespace tessival

namespace tessival {
namespace {

// Whether the text gave an entry's type, in one pass and cut into pieces alike.
TEST(ExtractProxies, TellsWhichEntriesTheTextGaveATypeTo)
{
    const std::string text = "1.2.3.4:80 1.2.3.5:81@socks5 1.2.3.6:82@XYZ socks4://1.2.3.7:83 "
                             "<tr><td>1.2.3.8</td><td>84</td><td>HTTPS</td></tr> "
                             "<tr><td>1.2.3.9</td><td>85</td></tr> 1.2.3.10\t86";
    const std::vector<std::string> expected = {"1.2.3.4:80@HTTP untyped", "1.2.3.5:81@SOCKS5 typed",
                                               "1.2.3.6:82@HTTP untyped", "1.2.3.7:83@SOCKS4 typed",
                                               "1.2.3.8:84@HTTPS typed",  "1.2.3.9:85@HTTP untyped",
                                               "1.2.3.10:86@HTTP untyped"};
    std::vector<std::string> whole;
    const TypedProxySink add = [&whole](const ProxyServer& e, bool typed) {
        whole.push_back(AddressPortTypeText(e) + (typed ? " typed" : " untyped"));
        return true;
    };
    EXPECT_EQ(ExtractProxies(text, "HTTP", add), expected.size());
    EXPECT_EQ(whole, expected);

    for (const std::size_t piece : {1u, 7u, 64u}) {
        std::vector<std::string> streamed;
        ProxyTextStream stream("HTTP", [&streamed](const ProxyServer& e, bool typed) {
            streamed.push_back(AddressPortTypeText(e) + (typed ? " typed" : " untyped"));
            return true;
        });
        for (std::size_t at = 0; at < text.size(); at += piece)
            stream.Feed(std::string_view(text).substr(at, piece));
        stream.Finish();
        EXPECT_EQ(streamed, expected) << "pieces of " << piece;
    }
}

} // namespace
} // namespace tessival

namespace tessival {
namespace {

// Everything a pass hands on: entries with their credentials and typed flag, and the skips
// (told as the scans meet them, so their order is not the entries').
struct Handed {
    std::vector<std::string> found;
    std::vector<std::string> skipped;

    TypedProxySink Sink()
    {
        return [this](const ProxyServer& e, bool typed) {
            found.push_back(e.type + " " + AddressPortText(e) + " " + e.user + ":" + e.password +
                            (typed ? " typed" : ""));
            return found.size() % 5 != 0; // some refused, as duplicates are
        };
    }
    SkipSink Skips()
    {
        return [this](std::string_view candidate, std::string_view why) {
            skipped.push_back(std::string(candidate) + " " + std::string(why));
        };
    }
};

// Plain lines are read on their own while every line before was one; whatever line comes
// first that is not, the entries, skips and counts are those of one general pass.
TEST(ExtractProxies, PlainLinesGiveWhatTheGeneralScanGives)
{
    const char* const kLines[] = {
        "1.2.3.4:80",
        "0.0.0.0:1",
        "255.255.255.254:65535",
        "",
        "\r",
        "1.2.3.4:80\r",
        "010.1.1.1:80",
        "1.2.3.4:080",
        "1.02.3.4:80",
        "256.1.1.1:80",
        "1.2.3.4:0",
        "1.2.3.4:65536",
        "1.2.3.4:123456",
        "255.255.255.255:80",
        "1234.1.1.1:80",
        "1.2.3.4:80 ",
        " 1.2.3.4:80",
        "1.2.3.4:80:user:pw",
        "1.2.3.4:80@SOCKS5",
        "1.2.3.4:80:5.6.7.8:81",
        "user:pw@1.2.3.4:80",
        "socks5://1.2.3.4:80",
        "1.2.3.4 8080",
        "1.2.3.4",
        "8080",
        "<tr><td>SOCKS4</td>",
        "</tr>",
        "1.2.3.4.5:80",
        "1.2.3:80",
        ":81",
        "x",
        "1.2.3.4:80\r\r",
    };
    std::string plain;
    for (int i = 0; i < 70; ++i) // longer than the look-back the general scan keeps
        plain += "10.0." + std::to_string(i) + ".1:" + std::to_string(1000 + i) + "\n";
    std::vector<std::string> texts;
    for (const char* line : kLines) {
        for (const char* before : {"", "9.9.9.9:99\n", "<tr><td>SOCKS5</td>\n"}) {
            const std::string lines = std::string(before) + plain + line;
            texts.push_back(lines);
            texts.push_back(lines + "\n" + plain);
            texts.push_back(lines + "\r\n" + plain + "</tr>\n" + plain + "1.2.3.4:80");
        }
    }
    for (const std::string& text : texts) {
        Handed whole;
        const std::size_t taken = ExtractProxies(text, "HTTP", whole.Sink(), whole.Skips());
        std::sort(whole.skipped.begin(), whole.skipped.end());
        for (const std::size_t piece : {1u, 3u, 10u, 23u, 700u, 100000u}) {
            Handed streamed;
            ProxyTextStream stream("HTTP", streamed.Sink(), streamed.Skips());
            for (std::size_t at = 0; at < text.size(); at += piece)
                stream.Feed(std::string_view(text).substr(at, piece));
            stream.Finish();
            std::sort(streamed.skipped.begin(), streamed.skipped.end());
            ASSERT_EQ(streamed.found, whole.found) << "pieces of " << piece << ":\n" << text;
            ASSERT_EQ(streamed.skipped, whole.skipped) << "pieces of " << piece << ":\n" << text;
            ASSERT_EQ(stream.Added(), taken) << "pieces of " << piece << ":\n" << text;
        }
    }
}

} // namespace
} // namespace tessival
