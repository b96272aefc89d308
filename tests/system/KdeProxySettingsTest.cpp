/*
 * Tests the settings that edit a Plasma session's kioslaverc. Setting a proxy changes ProxyType
 * and the ftp, http and https proxy keys inside [Proxy Settings] and leaves every other group and
 * line in place. Removing sets ProxyType back to 0 but keeps the host keys. Queries accept the
 * space-separated form written now as well as the colon form older versions wrote. The factory is
 * expected to choose this class only when XDG_CURRENT_DESKTOP names KDE.
 */
#include "system/KdeProxySettings.h"

#include "core/FileIo.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tessival {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file)
{
    // A marker string takes the place of a missing file, so a read failure shows up as a mismatch
    // in the comparison rather than a crash.
    return ReadWholeFile(file).value_or("<unreadable>");
}

void Write(const fs::path& file, const std::string& text)
{
    // ASSERT_TRUE returns only from this helper, so a failed write is reported while the calling
    // test goes on.
    ASSERT_TRUE(WriteFileReplacing(file, text, FileAccess::Shared));
}

TEST(KdeProxySettings, SetWritesWhatPlasmaWritesAndKeepsEveryOtherLine)
{
    const test::TempDir config;
    const fs::path file = config.Path() / "kioslaverc";
    Write(file, "[Cookie Policy]\nCookieGlobalAdvice=Accept\n\n"
                "[Proxy Settings]\nProxyType=0\nsocksProxy=\nProxy Config Script=\n\n"
                "[$Version]\nupdate_info=kioslave.upd:kde4.2\n");
    KdeProxySettings settings(file);
    EXPECT_EQ(settings.QueryBrowserProxy(), std::nullopt);

    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.1:3128"));
    EXPECT_EQ(Read(file), "[Cookie Policy]\nCookieGlobalAdvice=Accept\n\n"
                          "[Proxy Settings]\nProxyType=1\nsocksProxy=\nProxy Config Script=\n"
                          "NoProxyFor=local\n"
                          "ftpProxy=http://127.0.0.1 3128\n"
                          "httpProxy=http://127.0.0.1 3128\n"
                          "httpsProxy=http://127.0.0.1 3128\n\n"
                          "[$Version]\nupdate_info=kioslave.upd:kde4.2\n");
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.1:3128");

    // Remove turns it off and keeps the hosts, as on GNOME.
    ASSERT_TRUE(settings.RemoveBrowserProxy());
    EXPECT_EQ(settings.QueryBrowserProxy(), std::nullopt);
    const std::string off = Read(file);
    EXPECT_NE(off.find("ProxyType=0\n"), std::string::npos);
    EXPECT_NE(off.find("httpProxy=http://127.0.0.1 3128\n"), std::string::npos);
    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.2:8080"));
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.2:8080");
    EXPECT_NE(settings.Describe().find(file.string()), std::string::npos);
}

TEST(KdeProxySettings, StartsAFileAndReadsWhatOlderVersionsWrote)
{
    const test::TempDir config;
    const fs::path file = config.Path() / "new" / "kioslaverc";
    KdeProxySettings settings(file);
    // The file and its folder do not exist yet; removing is expected to create both and write only
    // ProxyType=0.
    ASSERT_TRUE(settings.RemoveBrowserProxy()); // off with nothing set: a file that says so
    EXPECT_EQ(Read(file), "[Proxy Settings]\nProxyType=0\n");
    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.1:1080"));
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.1:1080");
    EXPECT_FALSE(settings.SetBrowserProxy("127.0.0.1"));

    struct Case {
        const char* httpProxy;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080"}, // KDE 4 and early Plasma
        {"127.0.0.1 8080", "127.0.0.1:8080"},        {"http://127.0.0.1 0", std::nullopt},
        {"http://127.0.0.1", std::nullopt},          {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.httpProxy);
        Write(file, std::string("[Proxy Settings]\nProxyType=1\nhttpProxy=") + c.httpProxy + "\n");
        EXPECT_EQ(settings.QueryBrowserProxy(), c.query);
    }
    // Flags after a key ("[$e]") are KDE's; the key is the same.
    Write(file, "[Proxy Settings]\nProxyType[$e]=1\nhttpProxy=http://127.0.0.3 81\n");
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.3:81");
}

TEST(KdeProxySettings, ChosenWhenTheSessionRunsPlasma)
{
    const test::TempDir config;
    // The test changes process-wide environment variables, so it saves them first and puts them
    // back at the end; a saved empty value is restored as unset.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string savedDesktop = desktop ? desktop : "";
    const char* home = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = home ? home : "";
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);

    for (const char* name : {"KDE", "ubuntu:KDE", "GNOME", "X-Cinnamon"}) {
        SCOPED_TRACE(name);
        setenv("XDG_CURRENT_DESKTOP", name, 1);
        // Any desktop list that contains KDE, such as ubuntu:KDE, is expected to count as a KDE
        // session.
        const bool kde = std::string(name).find("KDE") != std::string::npos;
        EXPECT_EQ(SessionIsKde(), kde);
        const auto settings = OpenDesktopProxySettings();
        EXPECT_EQ(dynamic_cast<KdeProxySettings*>(settings.get()) != nullptr, kde);
    }
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    // With XDG_CONFIG_HOME set, the default kioslaverc is expected directly inside that folder.
    EXPECT_EQ(KdeProxySettings::DefaultFile(), config.Path() / "kioslaverc");

    savedDesktop.empty() ? unsetenv("XDG_CURRENT_DESKTOP")
                         : setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
    savedHome.empty() ? unsetenv("XDG_CONFIG_HOME")
                      : setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
}

} // namespace
} // namespace tessival
