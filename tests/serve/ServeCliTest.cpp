// tessival-cli serve as a user runs it: over a saved list, until stopped, saving what it
// learned about the upstreams.
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "history/CheckHistory.h"
#include "serve/Base64.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/net/LoopbackServers.h"
#include "tests/serve/ServeFixture.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tessival::test::net {
namespace {

using namespace std::chrono_literals;

constexpr char kBody[] = "served-by-the-cli-77c0";

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

void SaveList(const std::filesystem::path& home, const std::vector<ProxyServer>& entries)
{
    AppState state;
    for (const ProxyServer& entry : entries)
        ASSERT_TRUE(state.doc.Store().AddLoaded(entry));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// tessival-cli started with `words`, its standard output on `out` (nothing when -1) and its
// error output into `err`; `environment` adds NAME=VALUE texts to this process's own.
class CliProcess final {
public:
    CliProcess(const std::filesystem::path& home, const std::vector<std::string>& words, int out,
               const std::filesystem::path& err, const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> all = {TESSIVAL_CLI, "--home", home.string()};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = environment;
        for (char** at = environ; *at; ++at)
            variables.emplace_back(*at);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliProcess()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    std::string Arguments() const { return ReadFile("/proc/" + std::to_string(pid_) + "/cmdline"); }
    // The exit code once it ended (-1 for a signal), or nothing at the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout = 20s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            else if (std::chrono::steady_clock::now() >= until)
                return std::nullopt;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Three working upstreams, 30 requests spread over all three; one of them stopped, the next 30
// still all served, and the stopped one saved as not working when serving ends.
TEST(ServeCliTest, SpreadsOverThreeUpstreamsAndSurvivesLosingOne)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    const SquidServer first;
    const DanteServer second(DanteOptions{.logConnects = true});
    SquidServer third;
    TempDir home;
    const ProxyServer lost = Upstream("HTTP", third.Port());
    SaveList(home.Path(), {Upstream("HTTP", first.Port()), Upstream("SOCKS5", second.Port()), lost,
                           Upstream("HTTP", PickFreePort(), {}, {})});
    {
        // The fourth one is not working: the default filter leaves it out.
        AppState state;
        ASSERT_EQ(LoadSettings(home / kSettingsFileName, state), SettingsLoadResult::Whole);
        ProxyServer broken;
        ASSERT_TRUE(state.doc.Store().GetAt(3, broken));
        broken.status = ProxyStatus::NotConnected;
        ASSERT_TRUE(state.doc.Store().UpdateResult(broken));
        ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
    }

    const std::uint16_t port = PickFreePort();
    ServerProcess serve("tessival-cli serve",
                        {TESSIVAL_CLI, "--home", home.Path().string(), "serve", "--listen",
                         "127.0.0.1:" + std::to_string(port), "--max-failures", "2"},
                        home / "serve.out");
    serve.WaitForPort(port);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    const std::string page = web.HttpUrl("/page.html");
    for (int i = 0; i < 30; ++i) {
        const CurlAnswer answer = Curl({"-x", proxy, page});
        EXPECT_EQ(answer.body, kBody) << "request " << i << answer.err;
    }
    // The upstreams write a request's line once it has ended, which may be just after the
    // client got its answer.
    std::size_t viaFirst = 0;
    std::size_t viaSecond = 0;
    std::size_t viaThird = 0;
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        viaFirst = Count(first.AccessLog(), "/page.html");
        viaSecond = Count(second.Log(), "tcp/connect");
        viaThird = Count(third.AccessLog(), "/page.html");
        if (viaFirst + viaSecond + viaThird >= 30)
            break;
    }
    std::cout << "requests through each upstream: " << viaFirst << ", " << viaSecond << ", "
              << viaThird << "\n";
    EXPECT_EQ(viaFirst + viaSecond + viaThird, 30u) << second.Log();
    EXPECT_GE(viaFirst, 1u);
    EXPECT_GE(viaSecond, 1u);
    EXPECT_GE(viaThird, 1u);

    third.Stop();
    for (int i = 0; i < 30; ++i) {
        const CurlAnswer answer = Curl({"-x", proxy, page});
        EXPECT_EQ(answer.body, kBody)
            << "request " << i << " after one upstream stopped" << answer.err;
    }
    serve.Stop(); // SIGTERM: ends cleanly and saves
    const std::string output = serve.Log();
    EXPECT_NE(output.find("serving 127.0.0.1:" + std::to_string(port) + " through 3 upstreams"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("served 60, failed 0"), std::string::npos) << output;
    EXPECT_NE(output.find("set aside 1"), std::string::npos) << output;

    AppState after;
    ASSERT_EQ(LoadSettings(home / kSettingsFileName, after), SettingsLoadResult::Whole);
    for (std::size_t i = 0; i < 3; ++i) {
        ProxyServer entry;
        ASSERT_TRUE(after.doc.Store().GetAt(i, entry));
        EXPECT_EQ(entry.status,
                  SameKey(entry, lost) ? ProxyStatus::NotConnected : ProxyStatus::Working)
            << entry.port;
    }
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const auto facts = ReadAllEntryFacts(*store);
    const auto found = facts.find(store->EntryKey(lost));
    ASSERT_NE(found, facts.end());
    // What is written is the verify page's verdict on it, not what the traffic showed.
    EXPECT_FALSE(found->second.reason.empty());
    EXPECT_EQ(found->second.reason.find("set aside"), std::string::npos) << found->second.reason;
    // The entry's history holds the failure as one check, the others none.
    ASSERT_TRUE(CreateHistoryTables(*store));
    const std::vector<HistoryCheck> checks = ReadEntryHistory(*store, lost);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].status, ProxyStatus::NotConnected);
    EXPECT_EQ(checks[0].reason, found->second.reason);
    for (std::size_t i = 0; i < 3; ++i) {
        ProxyServer entry;
        ASSERT_TRUE(after.doc.Store().GetAt(i, entry));
        if (!SameKey(entry, lost)) {
            EXPECT_TRUE(ReadEntryHistory(*store, entry).empty()) << entry.port;
        }
    }
}

// A wrong Proxy-Authorization behind a LF alone would reach squid as a header of its own, and
// squid's 407 would be counted against the upstream: the front refuses such a head, so the
// upstream stays in use and nothing is written into the list.
TEST(ServeCliTest, ClientsCannotGetAWorkingUpstreamStruckOff)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    const SquidServer guarded(SquidOptions{.user = "alice", .password = "s3cret"});
    TempDir home;
    const ProxyServer upstream = Upstream("HTTP", guarded.Port(), "alice", "s3cret");
    SaveList(home.Path(), {upstream});
    const std::string listBefore = ReadFile(home / kSettingsFileName);

    const std::uint16_t port = PickFreePort();
    ServerProcess serve("tessival-cli serve",
                        {TESSIVAL_CLI, "--home", home.Path().string(), "serve", "--listen",
                         "127.0.0.1:" + std::to_string(port)},
                        home / "serve.out");
    serve.WaitForPort(port);
    const std::string page = web.HttpUrl("/page.html");
    const std::string smuggled = "GET " + page + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: y\n" +
                                 "Proxy-Authorization: Basic " +
                                 serve::Base64Encode("alice:wrong") + "\r\n\r\n";
    for (int i = 0; i < 4; ++i) {
        RawClient client(port);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client->Send(smuggled));
        const std::string answer = client->ReadToEnd(5s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << i << ": " << answer;
    }
    for (int i = 0; i < 3; ++i) {
        const CurlAnswer answer = Curl({"-x", "http://127.0.0.1:" + std::to_string(port), page});
        EXPECT_EQ(answer.body, kBody) << "good client " << i << answer.err;
    }
    serve.Stop();
    const std::string output = serve.Log();
    EXPECT_NE(output.find("served 3, failed 0"), std::string::npos) << output;
    EXPECT_NE(output.find("set aside 0"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(home / kSettingsFileName), listBefore);
    std::string note;
    if (auto store = OpenStore(home.Path(), note)) {
        const auto facts = ReadAllEntryFacts(*store);
        EXPECT_EQ(facts.find(store->EntryKey(upstream)), facts.end());
    }
}

// The front's password from a file or the environment: in force, and never in the process's
// arguments.
TEST(ServeCliTest, PasswordFromAFileOrTheEnvironment)
{
    TempDir home;
    SaveList(home.Path(), {Upstream("SOCKS5", RefusedLoopbackPort())});
    const std::filesystem::path file = home / "front-password";
    std::ofstream(file) << "file-pw-41\nsecond line\n";
    const std::string variable = "TESSIVAL_SERVE_PASSWORD=";
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string environment;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"file", {"--password-file", file.string()}, "", "file-pw-41"},
        {"environment", {}, variable + "env-pw-42", "env-pw-42"},
        {"file over environment",
         {"--password-file", file.string()},
         variable + "env-pw-42",
         "file-pw-41"},
    };
    for (const Case& c : cases) {
        const std::uint16_t port = PickFreePort();
        std::vector<std::string> words = {"serve", "--listen", "127.0.0.1:" + std::to_string(port),
                                          "--user", "u"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        CliProcess serve(home.Path(), words, -1, home / "serve.err",
                         c.environment.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.environment});
        ASSERT_TRUE(Eventually([&] {
            const int fd = DialLoopback(port);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0 || serve.Wait(0ms).has_value();
        })) << c.name;
        ASSERT_FALSE(serve.Wait(0ms).has_value()) << c.name << ReadFile(home / "serve.err");
        const std::string front = "127.0.0.1:" + std::to_string(port) + "/";
        // Let in (and on to an upstream that refuses), or not.
        EXPECT_EQ(
            Curl({"-x", "http://u:" + c.password + "@" + front, "http://127.0.0.1:9/"}).status,
            "502")
            << c.name;
        EXPECT_EQ(Curl({"-x", "http://u:wrong@" + front, "http://127.0.0.1:9/"}).status, "407")
            << c.name;
        const std::string arguments = serve.Arguments();
        EXPECT_NE(arguments.find("serve"), std::string::npos) << c.name;
        EXPECT_EQ(arguments.find(c.password), std::string::npos) << c.name;
        ::kill(serve.Pid(), SIGINT);
        EXPECT_EQ(serve.Wait(), 130) << c.name;
    }

    // A password with no user name, or one that cannot be read, is refused.
    const std::filesystem::path empty = home / "empty-password";
    std::ofstream(empty) << "\n";
    const std::vector<Case> refused = {
        {"environment without a user", {"serve"}, variable + "env-pw-42", "go together"},
        {"empty file", {"serve", "--user", "u", "--password-file", empty.string()}, "", "is empty"},
        {"no file",
         {"serve", "--user", "u", "--password-file", (home / "none").string()},
         "",
         "cannot read a password"},
    };
    for (const Case& c : refused) {
        CliProcess serve(home.Path(), c.words, -1, home / "serve.err",
                         c.environment.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.environment});
        EXPECT_EQ(serve.Wait(), 1) << c.name;
        // The last field says what the refusal says.
        EXPECT_NE(ReadFile(home / "serve.err").find(c.password), std::string::npos)
            << c.name << ": " << ReadFile(home / "serve.err");
    }
}

// `history TYPE://USER:PASSWORD@...` leaves no password in its arguments while it runs.
TEST(ServeCliTest, HistoryBlanksTheEntrysPasswordInItsArguments)
{
    TempDir home;
    SaveList(home.Path(), {Upstream("HTTP", 3128, "u", "hunter2-entry")});
    // Its output goes to a pipe that is full already: it stops at its first line, after its
    // arguments were parsed, until the pipe is read.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'f');
    while (::write(pipe[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(pipe[1], F_SETFL, 0);
    CliProcess history(home.Path(), {"history", "HTTP://u:hunter2-entry@127.0.0.1:3128"}, pipe[1],
                       home / "history.err");
    ::close(pipe[1]);
    std::string arguments;
    EXPECT_TRUE(Eventually([&] {
        arguments = history.Arguments();
        return arguments.find("history") != std::string::npos &&
               arguments.find("hunter2") == std::string::npos;
    })) << arguments;
    EXPECT_NE(arguments.find("HTTP://u:"), std::string::npos) << arguments;
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe[0]);
    EXPECT_EQ(history.Wait(), 0) << ReadFile(home / "history.err");
    EXPECT_NE(out.find("127.0.0.1:3128"), std::string::npos) << out.substr(out.size() - 200);
}

TEST(ServeCliTest, UsageRulesAndCtrlC)
{
    TempDir home;
    SaveList(home.Path(), {Upstream("SOCKS5", PickFreePort())});

    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"serve", "--listen", "0.0.0.0:0"}, 1, "give --user and --password"},
        {{"serve", "--listen", "0.0.0.0:0", "--user", "u"}, 1, "--user and --password go together"},
        {{"serve", "--type", "FTP"}, 2, "not a type that can serve"},
        {{"serve", "--pick", "best"}, 2, "best"},
        {{"serve", "--listen", "localhost:80"}, 2, "not an IPv4 ADDRESS:PORT"},
        {{"serve", "--max-sessions", "0"}, 2, "serve.max-sessions takes"},
        {{"serve", "--password", "a", "--password-file", "f"}, 2, "excludes"},
        {{"serve", "--idle-timeout", "0"}, 2, "not a duration"},
        {{"serve", "--idle-timeout", "5x"}, 2, "not a duration"},
        {{"serve", "--idle-timeout", "25h"}, 2, "not a duration"},
        {{"serve", "--idle-timeout", "m"}, 2, "not a duration"},
        {{"serve", "--admin-listen", "0.0.0.0:0"}, 1, "give --admin-token"},
        {{"serve", "--admin-listen", "0.0.0.0:0", "--admin-token", " 123456789012345 "},
         1,
         "at least 16 characters"},
        {{"serve", "--admin-token", "t"}, 1, "--admin-token needs --admin-listen"},
        {{"serve", "--rotate", "sometimes"}, 2, "sometimes"},
        {{"serve", "--session-minutes", "0"}, 2, "session-minutes"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(home.Path(), c.words);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.words.back() << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }

    // Another address with a password is served; Ctrl-C ends it with 130, and the password
    // shows nowhere.
    {
        // Interrupted once it serves, however long its start takes.
        const int out =
            ::open((home / "ctrl-c.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        CliProcess serve(home.Path(),
                         {"serve", "--listen", "127.0.0.1:0", "--user", "u", "--password",
                          "hunter2-secret", "--idle-timeout", "90s"},
                         out, home / "ctrl-c.err");
        ::close(out);
        ASSERT_TRUE(Eventually([&] {
            return ReadFile(home / "ctrl-c.out").find("serving") != std::string::npos ||
                   serve.Wait(0ms).has_value();
        }));
        ::kill(serve.Pid(), SIGINT);
        EXPECT_EQ(serve.Wait(), 130) << ReadFile(home / "ctrl-c.err");
        const std::string output = ReadFile(home / "ctrl-c.out");
        EXPECT_NE(output.find("with a password"), std::string::npos) << output;
        EXPECT_NE(output.find("serve: stopped"), std::string::npos) << output;
        EXPECT_EQ((output + ReadFile(home / "ctrl-c.err")).find("hunter2-secret"),
                  std::string::npos);
    }

    // Nor in the process's arguments as other users see them, in either spelling.
    for (const std::vector<std::string>& secret :
         {std::vector<std::string>{"--password", "hunter2-secret"},
          std::vector<std::string>{"--password=hunter2-secret"}}) {
        const std::uint16_t port = PickFreePort();
        std::vector<std::string> words = {
            TESSIVAL_CLI, "--home",   home.Path().string(),
            "serve",      "--listen", "127.0.0.1:" + std::to_string(port),
            "--user",     "u"};
        words.insert(words.end(), secret.begin(), secret.end());
        ServerProcess serve("tessival-cli serve", words, home / "serve.out");
        serve.WaitForPort(port);
        std::ifstream file("/proc/" + std::to_string(serve.Pid()) + "/cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(arguments.find("serve"), std::string::npos) << arguments;
        EXPECT_EQ(arguments.find("hunter2"), std::string::npos) << secret.back();
    }
}

// Without flags serve takes the stored options; a flag overrides its option for one run. The
// connection limit shows in whether a client that says nothing is closed to make room.
TEST(ServeCliTest, StoredOptionsServeAndFlagsOverrideThem)
{
    TempDir home;
    SaveList(home.Path(), {Upstream("HTTP", PickFreePort())});
    const std::uint16_t stored = PickFreePort();
    for (const auto& [name, value] : {std::pair<std::string, std::string>{
                                          "serve.listen", "127.0.0.1:" + std::to_string(stored)},
                                      {"serve.max-connections", "1"}}) {
        const CliResult set = RunCli(home.Path(), {"options", "set", name, value});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }
    const CliResult shown = RunCli(home.Path(), {"options", "show"});
    EXPECT_NE(shown.out.find("serve.max-connections = 1\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("serve.rotate = request\n"), std::string::npos) << shown.out;

    const auto firstIsClosedBySecond = [](std::uint16_t port) {
        RawClient first(port);
        std::this_thread::sleep_for(200ms);
        RawClient second(port);
        EXPECT_TRUE(first.Connected() && second.Connected());
        return ClosedWithin(*first, 2s);
    };
    {
        ServerProcess serve("tessival-cli serve",
                            {TESSIVAL_CLI, "--home", home.Path().string(), "serve"},
                            home / "stored.out");
        serve.WaitForPort(stored);
        EXPECT_TRUE(firstIsClosedBySecond(stored)) << "one connection at once";
    }
    const std::uint16_t flagged = PickFreePort();
    ServerProcess serve("tessival-cli serve",
                        {TESSIVAL_CLI, "--home", home.Path().string(), "serve", "--listen",
                         "127.0.0.1:" + std::to_string(flagged), "--max-connections", "3"},
                        home / "flagged.out");
    serve.WaitForPort(flagged);
    EXPECT_FALSE(firstIsClosedBySecond(flagged)) << "three connections at once";
    serve.Stop();
    EXPECT_NE(serve.Log().find("serving 127.0.0.1:" + std::to_string(flagged)), std::string::npos)
        << serve.Log();
}

// An admin page: the body, then the status code and the content type on a line of their own.
struct AdminPage {
    std::string body;
    std::string status;
    std::string contentType;
};

AdminPage GetAdmin(std::uint16_t port, const std::string& path)
{
    const ProgramResult run =
        RunProgram({"curl", "-sS", "--max-time", "10", "-w", "\n%{http_code} %{content_type}",
                    "http://127.0.0.1:" + std::to_string(port) + path});
    AdminPage page;
    const std::size_t cut = run.out.rfind('\n');
    if (cut == std::string::npos)
        return page;
    page.body = run.out.substr(0, cut);
    const std::string tail = run.out.substr(cut + 1);
    page.status = tail.substr(0, tail.find(' '));
    page.contentType = tail.substr(std::min(tail.size(), tail.find(' ') + 1));
    return page;
}

// The value of one series in a metrics text; -1 when it is missing.
double Series(const std::string& metrics, const std::string& series)
{
    const std::size_t at = metrics.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::stod(metrics.substr(at + series.size() + 2));
}

std::string UpstreamLabels(std::uint16_t port, const char* type)
{
    return "{upstream=\"127.0.0.1:" + std::to_string(port) + "\",type=\"" + type + "\"}";
}

// Before a gateway: squid, dante, and an HTTP proxy that passes the check but answers 429 to
// everything else; nginx behind them.
TEST(ServeCliTest, GatewayRotatesPinsFiltersAndReports)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    const SquidServer squid;
    const DanteServer dante;
    LoopbackPeer tooMany([](PeerConnection& connection) {
        const std::string head = connection.ReadUntil("\r\n\r\n");
        if (head.find("/verify.html") != std::string::npos)
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ntessival-ok");
        else
            connection.Send("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\n"
                            "Content-Length: 5\r\n\r\nslow\n");
        connection.ReadToEnd(2s);
    });
    TempDir home;
    SaveList(home.Path(), {Upstream("HTTP", squid.Port()), Upstream("SOCKS5", dante.Port()),
                           Upstream("HTTP", tooMany.Port())});
    const std::uint16_t front = PickFreePort();
    const std::uint16_t admin = PickFreePort();
    const std::string proxy = "127.0.0.1:" + std::to_string(front);
    CliProcess serve(
        home.Path(),
        {"serve", "--listen", proxy, "--admin-listen", "127.0.0.1:" + std::to_string(admin)}, -1,
        home / "serve.err");
    ASSERT_TRUE(Eventually([&] { return GetAdmin(admin, "/health").status == "200"; }))
        << ReadFile(home / "serve.err");
    const auto metrics = [&] { return GetAdmin(admin, "/metrics").body; };
    const std::string squidSeries = UpstreamLabels(squid.Port(), "HTTP");
    const std::string danteSeries = UpstreamLabels(dante.Port(), "SOCKS5");
    const std::string tooManySeries = UpstreamLabels(tooMany.Port(), "HTTP");

    // 30 requests on one kept-alive connection: every answer is nginx's page, the connection
    // was opened once, and the requests went through squid and dante; the 429 one was tried
    // once, and is skipped for this site since, without being set aside.
    std::vector<std::string> words = {"curl",       "-sS",
                                      "--max-time", "30",
                                      "-x",         "http://" + proxy,
                                      "-w",         "\n@%{http_code} %{num_connects}\n"};
    for (int i = 0; i < 30; ++i)
        words.push_back(web.HttpUrl("/page.html"));
    const ProgramResult keptAlive = RunProgram(words, 60s);
    ASSERT_EQ(keptAlive.exitCode, 0) << keptAlive.err;
    EXPECT_EQ(Count(keptAlive.out, std::string(kBody) + "\n@200 "), 30u) << keptAlive.out;
    EXPECT_EQ(Count(keptAlive.out, "@200 1\n"), 1u) << keptAlive.out;
    EXPECT_EQ(Count(keptAlive.out, "@200 0\n"), 29u) << keptAlive.out;
    std::string text = metrics();
    const double viaSquid = Series(text, "tessival_upstream_served_total" + squidSeries);
    const double viaDante = Series(text, "tessival_upstream_served_total" + danteSeries);
    EXPECT_GE(viaSquid, 5) << text;
    EXPECT_GE(viaDante, 5) << text;
    EXPECT_EQ(viaSquid + viaDante, 30) << text;
    EXPECT_EQ(Series(text, "tessival_upstream_attempts_total" + tooManySeries), 1) << text;
    EXPECT_EQ(Series(text, "tessival_upstream_served_total" + tooManySeries), 0) << text;
    EXPECT_EQ(Series(text, "tessival_passed_over_total"), 1) << text;
    EXPECT_EQ(Series(text, "tessival_upstreams{state=\"set_aside\"}"), 0) << text;
    EXPECT_GE(Series(text, "tessival_site_skips_total{site=\"127.0.0.1\"}"), 1) << text;

    // Ten new connections of one session go through one upstream.
    for (int i = 0; i < 10; ++i) {
        const CurlAnswer answer =
            Curl({"-x", "http://session-s1:any@" + proxy, web.HttpUrl("/page.html")});
        EXPECT_EQ(answer.body, kBody) << answer.err;
    }
    const std::string afterSession = metrics();
    const double squidMoved =
        Series(afterSession, "tessival_upstream_served_total" + squidSeries) - viaSquid;
    const double danteMoved =
        Series(afterSession, "tessival_upstream_served_total" + danteSeries) - viaDante;
    EXPECT_TRUE((squidMoved == 10 && danteMoved == 0) || (squidMoved == 0 && danteMoved == 10))
        << squidMoved << " " << danteMoved;

    // Ten asking for SOCKS5 go through dante only, by either way in.
    for (int i = 0; i < 10; ++i) {
        const std::string way = i % 2 ? "http://" : "socks5h://";
        const CurlAnswer answer =
            Curl({"-x", way + "type-socks5:any@" + proxy, web.HttpUrl("/page.html")});
        EXPECT_EQ(answer.body, kBody) << way << answer.err;
    }
    text = metrics();
    EXPECT_EQ(Series(text, "tessival_upstream_served_total" + squidSeries),
              Series(afterSession, "tessival_upstream_served_total" + squidSeries));
    EXPECT_EQ(Series(text, "tessival_upstream_served_total" + danteSeries),
              Series(afterSession, "tessival_upstream_served_total" + danteSeries) + 10);

    // A filter nothing matches is told so.
    const CurlAnswer none =
        Curl({"-x", "http://country-zz:any@" + proxy, web.HttpUrl("/page.html")});
    EXPECT_EQ(none.status, "502");
    EXPECT_NE(none.body.find("no upstream matches"), std::string::npos) << none.body;

    // The metrics are Prometheus text a Prometheus parser reads.
    const AdminPage page = GetAdmin(admin, "/metrics");
    EXPECT_EQ(page.status, "200");
    EXPECT_TRUE(page.contentType.starts_with("text/plain; version=0.0.4")) << page.contentType;
    {
        std::ofstream(home / "metrics.txt") << page.body;
        const ProgramResult parsed = RunProgram(
            {"/usr/bin/python3", "-c",
             "import sys\nfrom prometheus_client.parser import text_string_to_metric_families "
             "as parse\nnames = {f.name for f in parse(open(sys.argv[1]).read())}\n"
             "print(' '.join(sorted(names)))",
             (home / "metrics.txt").string()});
        EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
        for (const char* family :
             {"tessival_requests", "tessival_upstream_latency_seconds", "tessival_upstreams",
              "tessival_open_tunnels", "tessival_relayed_bytes", "tessival_upstream_served"})
            EXPECT_NE(parsed.out.find(family), std::string::npos) << family << ": " << parsed.out;
    }

    // The SOCKS5 entries as a JSON list: dante alone.
    const AdminPage socks = GetAdmin(admin, "/proxies?type=socks5");
    EXPECT_EQ(socks.status, "200");
    EXPECT_EQ(socks.contentType, "application/json");
    {
        std::ofstream(home / "proxies.json") << socks.body;
        const ProgramResult parsed =
            RunProgram({"/usr/bin/python3", "-c",
                        "import json, sys\nlist = json.load(open(sys.argv[1]))\n"
                        "print(len(list), list[0]['type'], list[0]['port'])",
                        (home / "proxies.json").string()});
        EXPECT_EQ(parsed.out, "1 SOCKS5 " + std::to_string(dante.Port()) + "\n")
            << socks.body << parsed.err;
    }

    ::kill(serve.Pid(), SIGINT);
    EXPECT_EQ(serve.Wait(), 130) << ReadFile(home / "serve.err");
}

// An HTTP proxy that can be taken down (it then drops every connection unanswered): while up
// it passes the verify page, answers every other page itself, and cannot reach the dead host.
class SwitchableUpstream final {
public:
    SwitchableUpstream()
        : peer_([this](PeerConnection& connection) {
            if (!up)
                return;
            const std::string head = connection.ReadUntil("\r\n\r\n");
            const std::string line = head.substr(0, head.find("\r\n"));
            if (line.find("/verify.html") != std::string::npos)
                connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ntessival-ok");
            else if (line.find("//127.0.0.9") != std::string::npos)
                connection.Send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 4\r\n\r\ngone");
            else
                connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nfake-page");
            connection.ReadToEnd(2s);
        })
    {
    }
    std::uint16_t Port() const { return peer_.Port(); }
    std::atomic<bool> up{false};

private:
    LoopbackPeer peer_;
};

ProxyStatus SavedStatus(const std::filesystem::path& home, std::size_t row)
{
    AppState state;
    ProxyServer entry;
    if (LoadSettings(home / kSettingsFileName, state) != SettingsLoadResult::Whole ||
        !state.doc.Store().GetAt(row, entry))
        return ProxyStatus::NothingFound;
    return entry.status;
}

// serve starts on a list without a working entry and checks it until one passes; what it
// writes is what its own checks found: the upstream that failed its check, and Working again
// once it rejoined. What clients cause (a dead target) is written nowhere.
TEST(ServeCliTest, WritesOnlyWhatItsOwnChecksFound)
{
    const NginxServer web(std::vector<WebPage>{{"/verify.html", "tessival-ok"}});
    SwitchableUpstream upstream;
    TempDir home;
    ProxyServer entry = Upstream("HTTP", upstream.Port());
    entry.status = ProxyStatus::NotConnected;
    SaveList(home.Path(), {entry});
    ASSERT_EQ(RunCli(home.Path(), {"resources", "add", web.HttpUrl("/verify.html"), "tessival-ok"})
                  .exitCode,
              0);
    ASSERT_EQ(RunCli(home.Path(), {"resources", "use", "9"}).exitCode, 0);

    const std::uint16_t front = PickFreePort();
    const std::uint16_t admin = PickFreePort();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(front);
    {
        CliProcess serve(home.Path(),
                         {"serve", "--listen", "127.0.0.1:" + std::to_string(front),
                          "--admin-listen", "localhost:" + std::to_string(admin), "--max-failures",
                          "1"},
                         -1, home / "serve.err");
        // Started all the same: clients and the health page hear that none serves yet.
        ASSERT_TRUE(Eventually([&] { return GetAdmin(admin, "/health").status == "503"; }))
            << ReadFile(home / "serve.err");
        const CurlAnswer none = Curl({"-x", proxy, "http://127.0.0.1:9/"});
        EXPECT_EQ(none.status, "503") << none.body;
        EXPECT_NE(none.body.find("no upstream proxy available"), std::string::npos) << none.body;

        upstream.up = true;
        ASSERT_TRUE(Eventually([&] { return GetAdmin(admin, "/health").status == "200"; }))
            << ReadFile(home / "serve.err");
        EXPECT_EQ(Curl({"-x", proxy, "http://127.0.0.1:9/"}).body, "fake-page");

        // Down: the traffic sets it aside, its check confirms it.
        upstream.up = false;
        EXPECT_EQ(Curl({"-x", proxy, "http://127.0.0.1:9/"}).status, "502");
        EXPECT_TRUE(Eventually([&] { return GetAdmin(admin, "/health").status == "503"; }));
        // Up again: the next check brings it back, without the failure's reason.
        std::this_thread::sleep_for(1500ms); // the check of it that fails has run
        upstream.up = true;
        ASSERT_TRUE(Eventually([&] { return GetAdmin(admin, "/health").status == "200"; }))
            << ReadFile(home / "serve.err");
        const AdminPage listed = GetAdmin(admin, "/proxies");
        EXPECT_NE(listed.body.find("\"status\":\"working\""), std::string::npos) << listed.body;
        EXPECT_NE(listed.body.find("\"reason\":\"\""), std::string::npos) << listed.body;
        ::kill(serve.Pid(), SIGTERM);
        EXPECT_EQ(serve.Wait(), 0) << ReadFile(home / "serve.err");
    }
    EXPECT_EQ(SavedStatus(home.Path(), 0), ProxyStatus::Working);
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    ASSERT_TRUE(CreateHistoryTables(*store));
    const std::vector<HistoryCheck> checks = ReadEntryHistory(*store, entry);
    ASSERT_GE(checks.size(), 2u);
    EXPECT_TRUE(checks.back().Working());
    EXPECT_TRUE(std::any_of(checks.begin(), checks.end(),
                            [](const HistoryCheck& check) { return !check.Working(); }));

    // A dead target, asked for again and again, leaves the list as it was.
    const std::string before = ReadFile(home / kSettingsFileName);
    {
        CliProcess serve(home.Path(),
                         {"serve", "--listen", "127.0.0.1:" + std::to_string(front),
                          "--admin-listen", "127.0.0.1:" + std::to_string(admin)},
                         -1, home / "serve.err");
        ASSERT_TRUE(Eventually([&] { return GetAdmin(admin, "/health").status == "200"; }))
            << ReadFile(home / "serve.err");
        for (int i = 0; i < 4; ++i) {
            const CurlAnswer dead = Curl({"-x", proxy, "http://127.0.0.9:9/"});
            EXPECT_EQ(dead.status, "502") << i << dead.body;
        }
        EXPECT_EQ(GetAdmin(admin, "/health").status, "200");
        // A mistyped word over SOCKS5 fails the login, and the log says why.
        EXPECT_NE(Curl({"-x", "socks5h://sesion-abc:x@127.0.0.1:" + std::to_string(front),
                        "http://127.0.0.1:9/"})
                      .exitCode,
                  0);
        ::kill(serve.Pid(), SIGTERM);
        EXPECT_EQ(serve.Wait(), 0) << ReadFile(home / "serve.err");
        EXPECT_NE(ReadFile(home / "serve.err").find("unknown word 'sesion'"), std::string::npos)
            << ReadFile(home / "serve.err");
    }
    EXPECT_EQ(ReadFile(home / kSettingsFileName), before);
}

// An entry that another process finds working joins while serving, without a restart.
TEST(ServeCliTest, EntriesFoundWorkingJoinWhileServing)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    const SquidServer squid;
    const DanteServer dante;
    TempDir home;
    ProxyServer later = Upstream("SOCKS5", dante.Port());
    later.status = ProxyStatus::NotChecked;
    SaveList(home.Path(), {Upstream("HTTP", squid.Port()), later});
    const std::uint16_t front = PickFreePort();
    const std::string proxy = "127.0.0.1:" + std::to_string(front);
    CliProcess serve(home.Path(), {"serve", "--listen", proxy}, -1, home / "serve.err");
    ASSERT_TRUE(Eventually([&] {
        return Curl({"-x", "http://" + proxy, web.HttpUrl("/page.html")}).body == kBody;
    })) << ReadFile(home / "serve.err");
    const auto socks = [&] {
        return Curl({"-x", "http://type-socks5:x@" + proxy, web.HttpUrl("/page.html")});
    };
    EXPECT_EQ(socks().status, "502");

    // As a check by another process would leave it.
    {
        AppState state;
        ASSERT_EQ(LoadSettings(home / kSettingsFileName, state), SettingsLoadResult::Whole);
        ProxyServer entry;
        ASSERT_TRUE(state.doc.Store().GetAt(1, entry));
        entry.status = ProxyStatus::Working;
        entry.time = 0.2;
        ASSERT_TRUE(state.doc.Store().UpdateResult(entry));
        ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
    }
    EXPECT_TRUE(Eventually([&] { return socks().body == kBody; }, 10s));
    ::kill(serve.Pid(), SIGINT);
    EXPECT_EQ(serve.Wait(), 130);
}

} // namespace
} // namespace tessival::test::net
