#include "serve/AnswerReader.h"

#include "serve/AdminPages.h"

#include <gtest/gtest.h>
#include <string>

namespace tessival::serve {
namespace {

// Where an answer ends decides whether the client's connection can carry the next request:
// each framing, fed in one piece, with the next answer's bytes behind it.
TEST(AnswerReaderTest, FindsWhereEachAnswerEnds)
{
    struct Case {
        const char* name;
        bool head;          // the request was HEAD
        std::string answer; // head and body
        int status;
        bool framed;
        std::size_t body; // bytes of body when framed
    };
    const std::string next = "HTTP/1.1 200 OK\r\n";
    for (const Case& c : {
             Case{"length", false, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, true,
                  5},
             Case{"chunked", false,
                  "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n0\r\n\r\n",
                  404, true, 13},
             Case{"HEAD has no body", true, "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", 200,
                  true, 0},
             Case{"204", false, "HTTP/1.1 204 No Content\r\n\r\n", 204, true, 0},
             Case{"304", false, "HTTP/1.1 304 Not Modified\r\nContent-Length: 7\r\n\r\n", 304, true,
                  0},
             Case{"until close", false, "HTTP/1.0 200 OK\r\n\r\nstream", 200, false, 0},
         }) {
        AnswerReader reader(c.head, 4096);
        std::string in = c.answer + (c.framed ? next : "");
        ASSERT_EQ(reader.FeedHead(in), AnswerReader::Step::Head) << c.name;
        EXPECT_EQ(reader.Status(), c.status) << c.name;
        EXPECT_EQ(reader.Framed(), c.framed) << c.name;
        if (c.framed) {
            EXPECT_EQ(reader.TakeBody(in), c.body) << c.name;
            EXPECT_TRUE(reader.BodyEnded()) << c.name;
        } else {
            EXPECT_EQ(reader.TakeBody(in), in.size()) << c.name;
            EXPECT_FALSE(reader.BodyEnded()) << c.name;
        }
    }
}

TEST(AnswerReaderTest, HeadForTheClientAndAnswersThatAreNot)
{
    AnswerReader reader(false, 4096);
    std::string in = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n"
                     "Keep-Alive: timeout=5\r\nContent-Length: 2\r\nX-Kept: yes\r\n\r\nok";
    ASSERT_EQ(reader.FeedHead(in), AnswerReader::Step::Interim);
    EXPECT_EQ(reader.InterimHead(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_EQ(reader.FeedHead(in), AnswerReader::Step::Head);
    EXPECT_EQ(reader.ClientHead(true), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Kept: yes\r\n"
                                       "Connection: keep-alive\r\n\r\n");
    EXPECT_EQ(in, "ok");

    for (const std::string& bad :
         {std::string("SSH-2.0-OpenSSH\r\n\r\n"), std::string("HTTP/1.1 20x OK\r\n\r\n"),
          "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x'),
          std::string("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n"
                      "Content-Length: 2\r\n\r\n")}) {
        AnswerReader strict(false, 4096);
        std::string bytes = bad;
        EXPECT_EQ(strict.FeedHead(bytes), AnswerReader::Step::Bad) << bad.substr(0, 20);
    }
}

// /proxies as the admin listener makes it: the pool copied a few rows at a time, the body made
// in small pieces.
AdminAnswer ProxiesPage(const UpstreamPool& pool, std::string_view query,
                        std::size_t pieceBytes = 100)
{
    AdminAnswer answer;
    auto read = ReadProxiesQuery(query, answer);
    if (!read)
        return answer;
    ProxySnapshotCopier copier(pool);
    while (!copier.CopySlice(7)) {
    }
    ProxiesBody body(std::make_shared<const ProxySnapshot>(copier.Take()), *read, {});
    answer.contentType = body.ContentType();
    while (!body.Next(answer.body, pieceBytes)) {
    }
    return answer;
}

// With many upstreams a scrape still lists only the busiest, and the filters of /proxies are
// the words' own.
TEST(AdminPagesTest, MetricsKeepToTheBusiestAndProxiesFilter)
{
    std::vector<ProxyServer> entries;
    std::vector<UpstreamFacts> facts;
    for (std::uint16_t i = 0; i < 150; ++i) {
        ProxyServer entry;
        entry.type = i % 2 ? "SOCKS5" : "HTTP";
        entry.address = 0x7F000001;
        entry.port = static_cast<std::uint16_t>(1000 + i);
        entry.status = ProxyStatus::Working;
        entry.password = "never-shown";
        entry.user = "u";
        entries.push_back(entry);
        UpstreamFacts one;
        one.facts.country = i < 3 ? "DE" : "US";
        facts.push_back(one);
    }
    UpstreamPool pool(entries, MakePickRule("round-robin"), 3, facts);
    for (std::size_t i = 0; i < pool.Size(); ++i)
        pool.Stats(i).attempts = i + 1;
    const std::string text = MetricsText({}, {}, pool);
    std::size_t series = 0;
    for (std::size_t at = text.find("\ntessival_upstream_attempts_total{"); at != std::string::npos;
         at = text.find("\ntessival_upstream_attempts_total{", at + 1))
        ++series;
    EXPECT_EQ(series, kMetricsUpstreams);
    EXPECT_NE(text.find("upstream=\"127.0.0.1:1149\""), std::string::npos);
    EXPECT_EQ(text.find("upstream=\"127.0.0.1:1049\""), std::string::npos);

    const AdminAnswer german = ProxiesPage(pool, "country=de&type=HTTP&format=txt");
    EXPECT_EQ(german.body, "127.0.0.1:1000@HTTP\n127.0.0.1:1002@HTTP\n");
    const AdminAnswer limited = ProxiesPage(pool, "type=socks5&limit=2");
    EXPECT_EQ(limited.contentType, "application/json");
    EXPECT_TRUE(limited.body.starts_with("[{\"address\":\"127.0.0.1\",\"port\":1001,"))
        << limited.body;
    EXPECT_NE(limited.body.find("},{\"address\":\"127.0.0.1\",\"port\":1003,"), std::string::npos);
    EXPECT_EQ(limited.body.find("1005"), std::string::npos);
    EXPECT_EQ(limited.body.find("never-shown"), std::string::npos);
    // Made in small pieces the whole list is the same as in one.
    const AdminAnswer all = ProxiesPage(pool, "");
    EXPECT_EQ(all.body, ProxiesPage(pool, "", std::size_t(1) << 30).body);
    EXPECT_TRUE(all.body.ends_with("\"failures\":0}}]\n"));
    std::size_t objects = 0;
    for (std::size_t at = all.body.find("{\"address\""); at != std::string::npos;
         at = all.body.find(",{\"address\"", at + 1))
        ++objects;
    EXPECT_EQ(objects, pool.Size());
    for (const char* bad : {"type=ftp", "limit=-1", "format=xml", "country=d%", "level=high"})
        EXPECT_EQ(ProxiesPage(pool, bad).status, 400) << bad;
}

} // namespace
} // namespace tessival::serve
