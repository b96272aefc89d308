// The judge server over real sockets on loopback: what it answers, and that a client that
// sends too much, the wrong thing or nothing at all cannot hold it.
#include "judge/JudgeServer.h"

#include "judge/JudgeEcho.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;

// Runs a JudgeServer on its own thread for one test. Listening on port 0 lets the system pick a
// free port, which Port() reads back; if Listen fails, the constructor throws before the thread
// starts. The destructor sets the stop flag and then joins, so Serve must notice the flag in order
// to return.
class RunningJudge {
public:
    explicit RunningJudge(JudgeLimits limits = {})
        : server_(limits)
    {
        std::string error;
        if (!server_.Listen("127.0.0.1:0", error))
            throw std::runtime_error(error);
        thread_ = std::thread([this] { server_.Serve(stop_); });
    }
    ~RunningJudge()
    {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t Port() const { return server_.Port(); }

private:
    JudgeServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Opens a blocking TCP connection to the judge on loopback; a failed connect is recorded, and the
// descriptor is returned anyway.
int Connect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Sends `request` and reads until the server closes (or 5 s pass).
std::string Exchange(std::uint16_t port, const std::string& request)
{
    const int fd = Connect(port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The answer is gathered until the server closes the connection; the loop does not look at
    // Content-Length.
    std::string answer;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // Polling in 100 ms steps keeps the deadline checked while no data arrives.
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the server closed and below zero is an error; either one ends the read.
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// Everything after the first blank line; an answer with no end of head gives an empty body.
std::string Body(const std::string& answer)
{
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST(JudgeServerTest, EchoesTheRequestInBothForms)
{
    RunningJudge judge;
    const std::string head = " HTTP/1.1\r\nHost: judge\r\nVia: 1.1 somewhere\r\n\r\n";
    for (const char* path : {"/", "/json", "http://127.0.0.1/json?x=1"}) {
        const std::string answer = Exchange(judge.Port(), std::string("GET ") + path + head);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        // Only targets containing "json" get the JSON form, including an absolute URI with a
        // query.
        const bool json = std::string(path).find("json") != std::string::npos;
        EXPECT_NE(answer.find(json ? "application/json" : "text/plain"), std::string::npos);
        const auto echo = ParseJudgeEcho(Body(answer));
        ASSERT_TRUE(echo) << answer;
        EXPECT_EQ(echo->remoteAddress, "127.0.0.1");
        EXPECT_EQ(JudgeLevel(*echo, "127.0.0.9"), AnonymityLevel::Anonymous) << path;
    }
}

TEST(JudgeServerTest, AnswersNothingButTheEcho)
{
    RunningJudge judge({.maxRequestBytes = 1024, .requestTimeoutMs = 10000});
    struct Case {
        std::string request;
        const char* status;
    };
    // A POST is refused with 405. A request line without a version and a header line without a
    // colon get 400, and a 4000-byte header against the 1024-byte limit gets 431.
    const std::vector<Case> cases = {
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.1 405 "},
        {"GET /\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nX-Big: " + std::string(4000, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
    };
    for (const Case& c : cases) {
        const std::string answer = Exchange(judge.Port(), c.request);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.request.substr(0, 40) << " -> " << answer;
    }
    // A HEAD gets the head alone.
    const std::string head = Exchange(judge.Port(), "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // An answer to HEAD has nothing after the blank line.
    EXPECT_EQ(Body(head), "");
}

TEST(JudgeServerTest, SilentClientsNeitherBlockOthersNorStayForever)
{
    // Two clients hold connections open, one sending nothing and the other only a request line,
    // and neither ever finishes.
    RunningJudge judge({.maxRequestBytes = 1024, .requestTimeoutMs = 1500});
    const int silent = Connect(judge.Port());
    const int partial = Connect(judge.Port());
    ::send(partial, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);

    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Exchange(judge.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // Well before the idle clients' time runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);

    // Past the request timeout the server closes the idle ones.
    for (const int fd : {silent, partial}) {
        pollfd entry{fd, POLLIN, 0};
        // A close on the server side makes the socket readable, and recv then returns 0.
        ASSERT_EQ(::poll(&entry, 1, 5000), 1);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
}

// A line break sent inside the request cannot write a line of the text echo: a proxy that
// forged "REMOTE_ADDR = ..." would be rated by an exit address of its choice.
TEST(JudgeServerTest, TextEchoKeepsEveryHeaderOnItsOwnLine)
{
    RunningJudge judge;
    struct Case {
        const char* name;
        std::string request;
        std::string escaped; // how the forged part reads in the echo
    };
    const std::vector<Case> cases = {
        {"LF in a value", "GET / HTTP/1.1\r\nX-A: y\nREMOTE_ADDR = 10.9.8.7\r\n\r\n",
         "HTTP_X_A = y\\x0aREMOTE_ADDR = 10.9.8.7\n"},
        {"CR in a value", "GET / HTTP/1.1\r\nX-A: y\r\rREMOTE_ADDR = 10.9.8.7\r\n\r\n",
         "y\\x0d\\x0dREMOTE_ADDR"},
        {"LF in a name", "GET / HTTP/1.1\r\nX\nREMOTE_ADDR = 10.9.8.7\nY: z\r\n\r\n",
         "HTTP_X\\x0aREMOTE_ADDR = 10.9.8.7\\x0aY = z\n"},
        {"LF in the target", "GET /\nREMOTE_ADDR=10.9.8.7 HTTP/1.1\r\nHost: x\r\n\r\n",
         "REQUEST_URI = /\\x0aREMOTE_ADDR=10.9.8.7\n"},
        {"other control bytes",
         "GET / HTTP/1.1\r\nX-A: a\x01"
         "b\x7f\tc\r\n\r\n",
         "HTTP_X_A = a\\x01b\\x7f\\x09c\n"},
    };
    for (const Case& c : cases) {
        const std::string body = Body(Exchange(judge.Port(), c.request));
        EXPECT_NE(body.find(c.escaped), std::string::npos) << c.name << ":\n" << body;
        std::size_t lines = 0;
        // Counts REMOTE_ADDR only where it starts a line. Escaped text may hold it mid-line, but
        // exactly one line may begin with it.
        for (std::size_t at = body.find("REMOTE_ADDR"); at != std::string::npos;
             at = body.find("REMOTE_ADDR", at + 1))
            lines += at == 0 || body[at - 1] == '\n';
        EXPECT_EQ(lines, 1u) << c.name << ":\n" << body;
        const auto echo = ParseJudgeEcho(body);
        ASSERT_TRUE(echo) << c.name;
        // The address parsed is the real client's on loopback, never the forged one.
        EXPECT_EQ(echo->remoteAddress, "127.0.0.1") << c.name;
    }
}

// Slow clients that fill every place give way, the slowest first, to a client that asks and
// reads at once.
TEST(JudgeServerTest, SlowClientsGiveWayWhenEveryPlaceIsTaken)
{
    // Four places, all taken by clients that sent only a request line and would otherwise wait 20
    // s.
    RunningJudge judge({.maxRequestBytes = 1024, .requestTimeoutMs = 20000, .maxConnections = 4});
    std::vector<int> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(Connect(judge.Port()));
        ::send(slow.back(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    }
    // Six good requests, each followed by a new slow client, so ten slow clients connect in all.
    for (int i = 0; i < 6; ++i) {
        const std::string answer = Exchange(judge.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "request " << i << answer;
        // More slow ones keep coming.
        slow.push_back(Connect(judge.Port()));
        ::send(slow.back(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    }
    // Each good one closed the slowest, the one there the longest; the last four still wait.
    for (std::size_t i = 0; i < slow.size(); ++i) {
        // With ten slow clients, the first six should have been closed, one for each good request,
        // oldest first; the newest four still wait.
        const bool evicted = i + 4 < slow.size();
        pollfd entry{slow[i], POLLIN, 0};
        // Closed ones get up to 5 s to show it. The waiting ones are polled without waiting, since
        // they must not be readable at all.
        const bool closed = ::poll(&entry, 1, evicted ? 5000 : 0) == 1;
        EXPECT_EQ(closed, evicted) << "slow client " << i;
        ::close(slow[i]);
    }
}

TEST(JudgeServerTest, ListenRefusesWhatIsNoAddress)
{
    // Refused: empty text, no port, a host name, a port over 65535, a port that is no number, and
    // an IPv6 address without brackets.
    for (const char* text :
         {"", "127.0.0.1", "localhost:80", "127.0.0.1:70000", "127.0.0.1:x", "::1:80"}) {
        JudgeServer server;
        std::string error;
        EXPECT_FALSE(server.Listen(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
} // namespace tessival
