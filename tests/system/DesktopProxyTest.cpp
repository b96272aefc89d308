// The desktop's proxy setting, read back by the programs that consume it: gsettings and
// libproxy's proxy tool. GIO reads its environment once per process, so every test of this
// executable runs in a private desktop session set up before the first test: a fresh home,
// GSettings' key-file backend, and a GNOME session for libproxy.
#include "core/FileIo.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "system/BrowserProxySettings.h"
#include "system/GnomeProxySettings.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tessival {
namespace {

namespace fs = std::filesystem;

// A gtest global environment whose SetUp runs once, before the first test. It points HOME and the
// XDG folders into a fresh TempDir, picks GSettings' key-file backend and a GNOME session, and
// clears any proxy variables. Every gsettings, proxy or tessival-cli child these tests start
// inherits that setup. TearDown deletes the folder after the last test.
class DesktopSession final : public ::testing::Environment {
public:
    // Valid only between SetUp and TearDown; before SetUp home_ is null.
    static fs::path Home() { return home_->Path(); }

    void SetUp() override
    {
        home_ = std::make_unique<test::TempDir>();
        const fs::path home = home_->Path();
        // Set before any child runs, because RunProgram's children inherit this process's
        // environment.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        // The system data folders are fixed so the installed schemas are found, while
        // XDG_DATA_HOME above points into the private home.
        setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
        // The key-file backend keeps values under HOME/.config/glib-2.0/settings/keyfile, the file
        // KeyfileHolds reads.
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("DESKTOP_SESSION", "gnome", 1);
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        // Cleared so that a proxy or schema folder from the calling shell cannot reach the
        // children.
        for (const char* name :
             {"GSETTINGS_SCHEMA_DIR", "KDE_FULL_SESSION", "http_proxy", "HTTP_PROXY", "https_proxy",
              "HTTPS_PROXY", "ftp_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }

    void TearDown() override { home_.reset(); }

private:
    // Static, so free helpers reach it through Home(). Resetting the unique_ptr deletes the
    // folder.
    static inline std::unique_ptr<test::TempDir> home_;
};

// AddGlobalTestEnvironment takes ownership of the new object. The constant exists only to run the
// registration during static initialisation.
[[maybe_unused]] ::testing::Environment* const kSession =
    ::testing::AddGlobalTestEnvironment(new DesktopSession);

// Only trailing newlines and blanks are removed, e.g. "'manual'\n" becomes "'manual'".
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// gsettings prints values in GVariant text, so strings come back quoted ("'manual'") and lists
// bracketed ("['local']"). A failed run is reported with EXPECT, so the calling test goes on.
std::string Gsettings(const std::string& schema, const std::string& key)
{
    const auto result = test::RunProgram({"gsettings", "get", schema, key});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Trimmed(result.out);
}

// The proxy libproxy picks for `url`; resolving it connects nowhere in these modes.
std::string LibproxyAnswer(const std::string& url)
{
    const auto result = test::RunProgram({"proxy", url});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Trimmed(result.out);
}

// tessival-cli browser-proxy ARGS, with `environment` ("NAME=value") added for this run only.
test::ProgramResult BrowserProxyCli(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment = {})
{
    // Running through `env` makes each "NAME=value" word a variable for that child only. The
    // command line is env, the environment words, the CLI, "--home" with the session home,
    // "browser-proxy", then the arguments.
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(),
                {TESSIVAL_CLI, "--home", DesktopSession::Home().string(), "browser-proxy"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProgram(argv);
}

// The three per-protocol children that a set fills in; socks is not among them.
const char* const kSchemes[] = {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                                "org.gnome.system.proxy.ftp"};

TEST(GnomeProxySettings, SetIsSeenByGsettingsAndLibproxyAndRemoveKeepsTheHosts)
{
    // Open gives null when the org.gnome.system.proxy schema is not installed.
    auto settings = GnomeProxySettings::Open();
    ASSERT_TRUE(settings) << "org.gnome.system.proxy is missing (gsettings-desktop-schemas)";
    // In this GNOME session, the generic opener must choose the GNOME backend.
    EXPECT_TRUE(dynamic_cast<GnomeProxySettings*>(OpenDesktopProxySettings().get()));
    // Before any set, libproxy connects directly.
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "direct://");

    ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.1:3128"));
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
    // A set replaces the bypass list with just 'local'.
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "ignore-hosts"), "['local']");
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(Gsettings(scheme, "host"), "'127.0.0.1'");
        EXPECT_EQ(Gsettings(scheme, "port"), "3128");
    }
    for (const char* url : {"http://example.org/", "https://example.org/", "ftp://example.org/"})
        EXPECT_EQ(LibproxyAnswer(url), "http://127.0.0.1:3128") << url;
    EXPECT_EQ(settings->QueryBrowserProxy(), "127.0.0.1:3128");

    // Removing only sets mode to 'none'; the hosts and ports written by the set stay, as the next
    // lines check.
    ASSERT_TRUE(settings->RemoveBrowserProxy());
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'none'");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy.ftp", "port"), "3128");
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "direct://");
    EXPECT_EQ(settings->QueryBrowserProxy(), std::nullopt);

    // An address without a port is refused and leaves the mode as it was.
    EXPECT_FALSE(settings->SetBrowserProxy("127.0.0.1"));
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'none'");
}

TEST(GnomeProxySettings, QueryAnswersOnlyAManualHttpProxy)
{
    auto settings = GnomeProxySettings::Open();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.1:3128"));
    // A second set replaces the first, and both Query and libproxy see the newer one.
    ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.2:8080"));
    EXPECT_EQ(settings->QueryBrowserProxy(), "127.0.0.2:8080");
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "http://127.0.0.2:8080");
    ASSERT_TRUE(settings->RemoveBrowserProxy());
    // Removing when the proxy is already off must succeed.
    ASSERT_TRUE(settings->RemoveBrowserProxy()) << "removing twice is still success";
    EXPECT_EQ(settings->QueryBrowserProxy(), std::nullopt);
}

// What the issue asks to see, with the built command-line program.
TEST(BrowserProxyCommand, SetIsSeenByGsettingsAndLibproxyAndRemoveTurnsItOff)
{
    const auto set = BrowserProxyCli({"set", "127.0.0.1:3128"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // A successful set prints nothing on stdout and reports on stderr which desktop it changed.
    EXPECT_EQ(set.out, "");
    EXPECT_NE(set.err.find("in GNOME"), std::string::npos) << set.err;
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "http://127.0.0.1:3128");
    EXPECT_EQ(BrowserProxyCli({"show"}).out, "127.0.0.1:3128\n");
    // With no arguments the command shows the proxy.
    EXPECT_EQ(BrowserProxyCli({}).out, "127.0.0.1:3128\n") << "show is the default";

    const auto remove = BrowserProxyCli({"remove"});
    ASSERT_EQ(remove.exitCode, 0) << remove.err;
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'none'");
    const auto show = BrowserProxyCli({"show"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    // When the proxy is off, show exits 0 and prints nothing on stdout.
    EXPECT_EQ(show.out, "");
}

TEST(BrowserProxyCommand, RejectsWhatIsNotADottedAddressAndPort)
{
    ASSERT_EQ(BrowserProxyCli({"set", "127.0.0.1:3128"}).exitCode, 0);
    for (const char* bad : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "localhost:3128",
                            "127.0.0:3128", "127.0.0.256:3128", "127.0.0.01:3128", ""}) {
        SCOPED_TRACE(bad);
        const auto result = BrowserProxyCli({"set", bad});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("is not ADDRESS:PORT"), std::string::npos) << result.err;
        // After every refusal the host from the first set is still in place.
        EXPECT_EQ(Gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
    }
    // A wrong argument count or an unknown verb is a usage error with exit 2.
    const std::vector<std::string> misuses[] = {
        {"set"}, {"set", "127.0.0.1:80", "extra"}, {"show", "x"}, {"remove", "x"}, {"toggle"}};
    for (const auto& misuse : misuses) {
        const auto result = BrowserProxyCli(misuse);
        EXPECT_EQ(result.exitCode, 2) << misuse[0];
        EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
    }
    // None of the refused or misused runs turned the proxy off.
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
}

// dconf accepts the write and loses it when no session bus takes it: that is a failure, and the
// setting in force stays.
TEST(BrowserProxyCommand, WriteTheBackendLosesIsReportedAsFailure)
{
    // dconf is used, but the bus address names a socket that does not exist in the private home.
    const std::vector<std::string> noBus = {
        "GSETTINGS_BACKEND=dconf",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (DesktopSession::Home() / "no-bus").string(),
        "XDG_RUNTIME_DIR=" + (DesktopSession::Home() / "run").string()};
    const auto set = BrowserProxyCli({"set", "127.0.0.1:3128"}, noBus);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.err.find("could not be changed"), std::string::npos) << set.err;
    // Show in the same environment finds nothing, because the write was lost.
    EXPECT_EQ(BrowserProxyCli({"show"}, noBus).out, "");
    EXPECT_EQ(BrowserProxyCli({"remove"}, noBus).exitCode, 0) << "already off";
}

// Without the GNOME schema, or with a GSettings that forgets at exit, the key file stands in.
TEST(BrowserProxyCommand, FallbackStoreWhereGSettingsCannotKeepTheSetting)
{
    // An empty folder as both data folders hides every schema from the CLI.
    const fs::path empty = DesktopSession::Home() / "no-schemas";
    fs::create_directories(empty);
    const fs::path store = DesktopSession::Home() / ".config/tessival/browser-proxy.conf";
    const std::string modeBefore = Gsettings("org.gnome.system.proxy", "mode");
    const std::string hostBefore = Gsettings("org.gnome.system.proxy.http", "host");
    // The two ways GSettings cannot keep the setting: no schema, or the memory backend that
    // forgets it at exit.
    const std::vector<std::vector<std::string>> environments = {
        {"XDG_DATA_DIRS=" + empty.string(), "XDG_DATA_HOME=" + empty.string()},
        {"GSETTINGS_BACKEND=memory"},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0]);
        // The store is removed first, so the exists check proves this run wrote it.
        fs::remove(store);
        const auto set = BrowserProxyCli({"set", "127.0.0.9:8081"}, environment);
        ASSERT_EQ(set.exitCode, 0) << set.err;
        EXPECT_TRUE(fs::exists(store));
        EXPECT_EQ(BrowserProxyCli({"show"}, environment).out, "127.0.0.9:8081\n");
        ASSERT_EQ(BrowserProxyCli({"remove"}, environment).exitCode, 0);
        EXPECT_EQ(BrowserProxyCli({"show"}, environment).out, "");
    }
    // The GNOME setting was never touched.
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), modeBefore);
    EXPECT_EQ(Gsettings("org.gnome.system.proxy.http", "host"), hostBefore);
    // Guards that the GNOME host never held the test's address, so the comparisons above prove
    // nothing was written there.
    EXPECT_NE(Gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.9'");
}

// No session bus at all (a server, a cron job): dconf could not keep the value, so the key file
// stands in, as it does without the schema.
TEST(BrowserProxyCommand, FallbackStoreWithoutASessionBus)
{
    const fs::path run = DesktopSession::Home() / "run-without-bus";
    fs::create_directories(run);
    const fs::path store = DesktopSession::Home() / ".config/tessival/browser-proxy.conf";
    fs::remove(store);
    const std::string modeBefore = Gsettings("org.gnome.system.proxy", "mode");
    // "-u" is env's option to unset a variable, so the CLI runs with no session bus address at
    // all.
    const std::vector<std::string> noBus = {"-u", "DBUS_SESSION_BUS_ADDRESS",
                                            "GSETTINGS_BACKEND=dconf",
                                            "XDG_RUNTIME_DIR=" + run.string()};
    const auto set = BrowserProxyCli({"set", "127.0.0.7:3128"}, noBus);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_NE(set.err.find("no desktop settings found, so no other program uses it"),
              std::string::npos)
        << set.err;
    EXPECT_TRUE(fs::exists(store));
    const auto shown = BrowserProxyCli({"show"}, noBus);
    EXPECT_EQ(shown.out, "127.0.0.7:3128\n");
    // rfind(text, 0) == 0 checks that stderr starts with the text, including the store's path.
    EXPECT_EQ(shown.err.rfind("read from Tessival's own store (" + store.string(), 0), 0u)
        << shown.err;
    ASSERT_EQ(BrowserProxyCli({"remove"}, noBus).exitCode, 0);
    const auto none = BrowserProxyCli({"show"}, noBus);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("no proxy is on in Tessival's own store", 0), 0u) << none.err;
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), modeBefore);
}

std::string KdeProxyValue(const std::string& key)
{
    // The value is read with KDE's own reader from kioslaverc's "Proxy Settings" group.
    const auto result = test::RunProgram(
        {"kreadconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Trimmed(result.out);
}

// In a Plasma session the command writes Plasma's own file, read back with KDE's own reader.
TEST(BrowserProxyCommand, PlasmaSessionSetsKdesProxy)
{
    const std::vector<std::string> plasma = {"XDG_CURRENT_DESKTOP=KDE"};
    const std::string gnomeMode = Gsettings("org.gnome.system.proxy", "mode");
    const auto set = BrowserProxyCli({"set", "127.0.0.1:3128"}, plasma);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(KdeProxyValue("ProxyType"), "1");
    for (const char* key : {"httpProxy", "httpsProxy", "ftpProxy"})
        EXPECT_EQ(KdeProxyValue(key), "http://127.0.0.1 3128") << key;
    EXPECT_EQ(KdeProxyValue("NoProxyFor"), "local");
    EXPECT_EQ(BrowserProxyCli({"show"}, plasma).out, "127.0.0.1:3128\n");

    ASSERT_EQ(BrowserProxyCli({"remove"}, plasma).exitCode, 0);
    EXPECT_EQ(KdeProxyValue("ProxyType"), "0");
    // Removing sets ProxyType to 0 and keeps the address.
    EXPECT_EQ(KdeProxyValue("httpProxy"), "http://127.0.0.1 3128");
    EXPECT_EQ(BrowserProxyCli({"show"}, plasma).out, "");
    // Setting the KDE proxy leaves the GNOME setting untouched.
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), gnomeMode);
}

// The lease holder started with `environment` added, once it says it has lent the setting to
// 127.0.0.1:8877; -1 when it did not.
pid_t StartLeaseHolder(const std::vector<std::string>& environment)
{
    // Runs LEASE_HOLDER through `env`. The argv pointers point into `words`, which lives until
    // this function returns, after exec.
    std::vector<std::string> words = {"env"};
    words.insert(words.end(), environment.begin(), environment.end());
    words.insert(words.end(), {LEASE_HOLDER, "127.0.0.1:8877"});
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    // The child sends its stdout into the pipe and execs. `_exit(127)` runs only when exec fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp("env", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Reads one byte at a time until a newline arrives, the pipe closes or a byte takes more than
    // 60 seconds.
    std::string said;
    pollfd ready{out[0], POLLIN, 0};
    char byte = 0;
    while (said.find('\n') == std::string::npos && ::poll(&ready, 1, 60000) == 1 &&
           ::read(out[0], &byte, 1) == 1)
        said += byte;
    ::close(out[0]);
    EXPECT_EQ(said, "lent\n");
    // The pid is returned only when the holder said exactly "lent", i.e. it holds the lease.
    return said == "lent\n" ? pid : -1;
}

// SIGKILL gives the holder no chance to give the lease back, which is what a crash leaves. waitpid
// reaps it.
void Kill(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// tessival-cli ARGS on `home`, with `environment` added.
test::ProgramResult Cli(const fs::path& home, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment)
{
    // Like BrowserProxyCli, but with any data folder and any command, not only browser-proxy.
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {TESSIVAL_CLI, "--home", home.string()});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProgram(argv);
}

void GsettingsSet(const std::string& schema, const std::string& key, const std::string& value)
{
    // A failed ASSERT here returns from this helper only; the failure is still recorded for the
    // test.
    const auto result = test::RunProgram({"gsettings", "set", schema, key, value});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// Every key of the proxy schema and its children, as gsettings lists them.
std::string GnomeProxyListing()
{
    // Includes socks, which a set does not write, so a change to it would show too.
    std::string listing;
    for (const char* schema :
         {"org.gnome.system.proxy", "org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
          "org.gnome.system.proxy.ftp", "org.gnome.system.proxy.socks"})
        listing += test::RunProgram({"gsettings", "list-recursively", schema}).out;
    return listing;
}

// Whether GSettings' key file holds a value of its own for `key` of `group`.
bool KeyfileHolds(const std::string& group, const std::string& key)
{
    // A missing key file reads as empty text, so every key reads as not held.
    const auto text =
        ReadWholeFile(DesktopSession::Home() / ".config/glib-2.0/settings/keyfile").value_or("");
    // For group "system/proxy/ftp", the section runs from "[system/proxy/ftp]\n" to the next
    // "\n[". With no later group, npos makes substr take the rest of the file, which is then
    // searched for "\nhost=".
    const auto start = text.find("[" + group + "]\n");
    if (start == std::string::npos)
        return false;
    const auto end = text.find("\n[", start + 1);
    return text.substr(start, end - start).find("\n" + key + "=") != std::string::npos;
}

// One desktop backend for the lease test: the environment that selects it, how to set up a rich
// setting, and how to read it whole.
struct LeaseCase {
    const char* name;
    std::vector<std::string> environment;
    // Puts a setting in place that a set would flatten; false when it could not.
    std::function<void()> prepare;
    // The whole setting as its readers see it.
    std::function<std::string()> read;
};

// A desktop program killed while it lends the desktop's proxy: `browser-proxy restore`, or the
// next start of tessival-cli on another data folder, gives back every field exactly.
TEST(DesktopProxyLease, KilledHolderGivesBackEveryFieldAtTheNextStart)
{
    // Plasma's file under the session's config home, which the KDE case writes and reads directly.
    const fs::path kioslaverc = DesktopSession::Home() / ".config/kioslaverc";
    const fs::path ownStore = DesktopSession::Home() / ".config/tessival/browser-proxy.conf";
    // GNOME through gsettings, KDE selected by XDG_CURRENT_DESKTOP, and no desktop through the
    // memory backend, which falls back to Tessival's own store.
    const LeaseCase cases[] = {
        {"GNOME",
         {},
         [] {
             // Automatic mode, a script URL, several bypassed hosts and separate https and socks
             // proxies: fields a set would overwrite.
             GsettingsSet("org.gnome.system.proxy", "mode", "'auto'");
             GsettingsSet("org.gnome.system.proxy", "autoconfig-url",
                          "'http://127.0.0.1/wpad.dat'");
             GsettingsSet("org.gnome.system.proxy", "ignore-hosts",
                          "['localhost', '127.0.0.0/8', '::1', '*.example']");
             GsettingsSet("org.gnome.system.proxy.http", "host", "'127.0.0.5'");
             GsettingsSet("org.gnome.system.proxy.http", "port", "3128");
             GsettingsSet("org.gnome.system.proxy.https", "host", "'127.0.0.6'");
             GsettingsSet("org.gnome.system.proxy.https", "port", "3129");
             GsettingsSet("org.gnome.system.proxy.socks", "host", "'127.0.0.7'");
             GsettingsSet("org.gnome.system.proxy.socks", "port", "1080");
             // The ftp host and port are reset to their defaults. The read below tells a default
             // apart from an explicit value, so giving back must not write the default value.
             for (const char* key : {"host", "port"})
                 test::RunProgram({"gsettings", "reset", "org.gnome.system.proxy.ftp", key});
         },
         [] {
             // Compares every listed key plus whether the key file holds its own ftp host.
             return GnomeProxyListing() +
                    (KeyfileHolds("system/proxy/ftp", "host") ? "ftp host set" : "ftp at default");
         }},
        {"KDE",
         {"XDG_CURRENT_DESKTOP=KDE"},
         [&] {
             ASSERT_TRUE(WriteFileReplacing(
                 kioslaverc,
                 "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://127.0.0.1/proxy.pac\n"
                 "httpProxy=http://127.0.0.5 3128\nhttpsProxy=http://127.0.0.6 3129\n"
                 "NoProxyFor=localhost,127.0.0.0/8,.example\n",
                 FileAccess::Shared));
         },
         [&] { return ReadWholeFile(kioslaverc).value_or("<none>"); }},
        {"no desktop",
         {"GSETTINGS_BACKEND=memory"},
         [&] {
             // The own store is written for the owner only.
             ASSERT_TRUE(WriteFileReplacing(
                 ownStore,
                 "[Proxy]\nMode=none\nHost=127.0.0.5\nPort=3128\nIgnoreHosts=localhost;\n",
                 FileAccess::OwnerOnly));
         },
         [&] { return ReadWholeFile(ownStore).value_or("<none>"); }},
    };
    // A different data folder, so giving back works across data folders, not only for the holder's
    // own.
    const fs::path otherFolder = DesktopSession::Home() / "another data folder";
    // Each of these commands, run after the holder is gone, must give back the setting.
    const std::vector<std::string> startsThatGiveBack[] = {
        {"browser-proxy", "restore"}, {"browser-proxy", "show"}, {"options", "show"}};
    for (const LeaseCase& c : cases) {
        for (const auto& start : startsThatGiveBack) {
            SCOPED_TRACE(std::string(c.name) + ": " + start[0] + " " + start[1]);
            // Each pass starts again from the prepared setting, so an earlier pass's result cannot
            // carry over.
            c.prepare();
            const std::string before = c.read();
            const pid_t holder = StartLeaseHolder(c.environment);
            ASSERT_GT(holder, 0);
            // The holder has really changed the setting before it is killed.
            EXPECT_NE(c.read(), before);
            // Runs while the holder still lives. The result is checked only after Kill, and must
            // be a refusal.
            const auto refused = Cli(otherFolder, {"browser-proxy", "restore"}, c.environment);
            Kill(holder);
            EXPECT_EQ(refused.exitCode, 1) << "the holder was still running";
            EXPECT_NE(refused.err.find("a running Tessival program"), std::string::npos)
                << refused.err;

            const auto started = Cli(otherFolder, start, c.environment);
            EXPECT_EQ(started.exitCode, 0) << started.err;
            // The later start gives back the setting and says so on stderr.
            EXPECT_NE(started.err.find("is back as it was"), std::string::npos) << started.err;
            // Every field is back exactly as it was before the holder lent it.
            EXPECT_EQ(c.read(), before);
            const auto again = Cli(otherFolder, {"browser-proxy", "restore"}, c.environment);
            EXPECT_EQ(again.exitCode, 0);
            // A second restore finds no record and says nothing was lent.
            EXPECT_EQ(again.err, "no Tessival program has lent the desktop's proxy\n");
        }
    }
}

} // namespace
} // namespace tessival
