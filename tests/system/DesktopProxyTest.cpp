// The desktop's proxy setting, read back by the programs that consume it: gsettings and
// libproxy's proxy tool. GIO reads its environment once per process, so every test of this
// executable runs in a private desktop session set up before the first test: a fresh home,
// GSettings' key-file backend, and a GNOME session for libproxy.
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "system/BrowserProxySettings.h"
#include "system/GnomeProxySettings.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tessival {
namespace {

namespace fs = std::filesystem;

class DesktopSession final : public ::testing::Environment {
public:
    static fs::path Home() { return home_->Path(); }

    void SetUp() override
    {
        home_ = std::make_unique<test::TempDir>();
        const fs::path home = home_->Path();
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("DESKTOP_SESSION", "gnome", 1);
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        for (const char* name :
             {"GSETTINGS_SCHEMA_DIR", "KDE_FULL_SESSION", "http_proxy", "HTTP_PROXY", "https_proxy",
              "HTTPS_PROXY", "ftp_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }

    void TearDown() override { home_.reset(); }

private:
    static inline std::unique_ptr<test::TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const kSession =
    ::testing::AddGlobalTestEnvironment(new DesktopSession);

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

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
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(),
                {TESSIVAL_CLI, "--home", DesktopSession::Home().string(), "browser-proxy"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProgram(argv);
}

const char* const kSchemes[] = {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                                "org.gnome.system.proxy.ftp"};

TEST(GnomeProxySettings, SetIsSeenByGsettingsAndLibproxyAndRemoveKeepsTheHosts)
{
    auto settings = GnomeProxySettings::Open();
    ASSERT_TRUE(settings) << "org.gnome.system.proxy is missing (gsettings-desktop-schemas)";
    EXPECT_TRUE(dynamic_cast<GnomeProxySettings*>(OpenDesktopProxySettings().get()));
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "direct://");

    ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.1:3128"));
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "ignore-hosts"), "['local']");
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(Gsettings(scheme, "host"), "'127.0.0.1'");
        EXPECT_EQ(Gsettings(scheme, "port"), "3128");
    }
    for (const char* url : {"http://example.org/", "https://example.org/", "ftp://example.org/"})
        EXPECT_EQ(LibproxyAnswer(url), "http://127.0.0.1:3128") << url;
    EXPECT_EQ(settings->QueryBrowserProxy(), "127.0.0.1:3128");

    ASSERT_TRUE(settings->RemoveBrowserProxy());
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'none'");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy.ftp", "port"), "3128");
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "direct://");
    EXPECT_EQ(settings->QueryBrowserProxy(), std::nullopt);

    EXPECT_FALSE(settings->SetBrowserProxy("127.0.0.1"));
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'none'");
}

TEST(GnomeProxySettings, QueryAnswersOnlyAManualHttpProxy)
{
    auto settings = GnomeProxySettings::Open();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.1:3128"));
    ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.2:8080"));
    EXPECT_EQ(settings->QueryBrowserProxy(), "127.0.0.2:8080");
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "http://127.0.0.2:8080");
    ASSERT_TRUE(settings->RemoveBrowserProxy());
    ASSERT_TRUE(settings->RemoveBrowserProxy()) << "removing twice is still success";
    EXPECT_EQ(settings->QueryBrowserProxy(), std::nullopt);
}

// What the issue asks to see, with the built command-line program.
TEST(BrowserProxyCommand, SetIsSeenByGsettingsAndLibproxyAndRemoveTurnsItOff)
{
    const auto set = BrowserProxyCli({"set", "127.0.0.1:3128"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_EQ(LibproxyAnswer("http://example.org/"), "http://127.0.0.1:3128");
    EXPECT_EQ(BrowserProxyCli({"show"}).out, "127.0.0.1:3128\n");
    EXPECT_EQ(BrowserProxyCli({}).out, "127.0.0.1:3128\n") << "show is the default";

    const auto remove = BrowserProxyCli({"remove"});
    ASSERT_EQ(remove.exitCode, 0) << remove.err;
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'none'");
    const auto show = BrowserProxyCli({"show"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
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
        EXPECT_EQ(Gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
    }
    const std::vector<std::string> misuses[] = {
        {"set"}, {"set", "127.0.0.1:80", "extra"}, {"show", "x"}, {"remove", "x"}, {"toggle"}};
    for (const auto& misuse : misuses) {
        const auto result = BrowserProxyCli(misuse);
        EXPECT_EQ(result.exitCode, 2) << misuse[0];
        EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
    }
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
}

// dconf accepts the write and loses it when no session bus takes it: that is a failure, and the
// setting in force stays.
TEST(BrowserProxyCommand, WriteTheBackendLosesIsReportedAsFailure)
{
    const std::vector<std::string> noBus = {
        "GSETTINGS_BACKEND=dconf",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (DesktopSession::Home() / "no-bus").string(),
        "XDG_RUNTIME_DIR=" + (DesktopSession::Home() / "run").string()};
    const auto set = BrowserProxyCli({"set", "127.0.0.1:3128"}, noBus);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.err.find("could not be changed"), std::string::npos) << set.err;
    EXPECT_EQ(BrowserProxyCli({"show"}, noBus).out, "");
    EXPECT_EQ(BrowserProxyCli({"remove"}, noBus).exitCode, 0) << "already off";
}

// Without the GNOME schema, or with a GSettings that forgets at exit, the key file stands in.
TEST(BrowserProxyCommand, FallbackStoreWhereGSettingsCannotKeepTheSetting)
{
    const fs::path empty = DesktopSession::Home() / "no-schemas";
    fs::create_directories(empty);
    const fs::path store = DesktopSession::Home() / ".config/tessival/browser-proxy.conf";
    const std::string modeBefore = Gsettings("org.gnome.system.proxy", "mode");
    const std::string hostBefore = Gsettings("org.gnome.system.proxy.http", "host");
    const std::vector<std::vector<std::string>> environments = {
        {"XDG_DATA_DIRS=" + empty.string(), "XDG_DATA_HOME=" + empty.string()},
        {"GSETTINGS_BACKEND=memory"},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0]);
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
    const std::vector<std::string> noBus = {"-u", "DBUS_SESSION_BUS_ADDRESS",
                                            "GSETTINGS_BACKEND=dconf",
                                            "XDG_RUNTIME_DIR=" + run.string()};
    const auto set = BrowserProxyCli({"set", "127.0.0.7:3128"}, noBus);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_TRUE(fs::exists(store));
    const auto shown = BrowserProxyCli({"show"}, noBus);
    EXPECT_EQ(shown.out, "127.0.0.7:3128\n");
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
    EXPECT_EQ(KdeProxyValue("httpProxy"), "http://127.0.0.1 3128");
    EXPECT_EQ(BrowserProxyCli({"show"}, plasma).out, "");
    EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), gnomeMode);
}

} // namespace
} // namespace tessival
