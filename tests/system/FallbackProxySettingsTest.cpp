/*
 * Tests the file-backed proxy settings against a temporary folder. Setting a proxy writes a
 * [Proxy] group with Mode, Host, Port and IgnoreHosts, and removing it switches Mode to none. Each
 * query reads the file again, so refused input must leave the stored proxy as it was. Hand-edited
 * files yield an address only when every field is well formed.
 */
#include "system/FallbackProxySettings.h"

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tessival {
namespace {

namespace fs = std::filesystem;

TEST(FallbackProxySettings, SetQueryRemoveKeepTheHost)
{
    test::TempDir dir;
    // None of the path's folders exist yet, so the first successful set is expected to create
    // them; the query before it answers nothing.
    FallbackProxySettings settings(dir / "cfg/tessival/browser-proxy.conf");
    EXPECT_EQ(settings.QueryBrowserProxy(), std::nullopt) << "no file: no proxy";

    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.1:3128"));
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.1:3128");
    EXPECT_EQ(dir.Read("cfg/tessival/browser-proxy.conf"),
              "[Proxy]\nMode=manual\nHost=127.0.0.1\nPort=3128\nIgnoreHosts=local;\n");

    ASSERT_TRUE(settings.RemoveBrowserProxy());
    EXPECT_EQ(settings.QueryBrowserProxy(), std::nullopt);
    // Only Mode changes on remove; Host and Port stay in the file, but the query answers nothing
    // because Mode is no longer manual.
    EXPECT_EQ(dir.Read("cfg/tessival/browser-proxy.conf"),
              "[Proxy]\nMode=none\nHost=127.0.0.1\nPort=3128\nIgnoreHosts=local;\n");

    // A second program instance reads what the first wrote.
    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.2:8080"));
    EXPECT_EQ(FallbackProxySettings(dir / "cfg/tessival/browser-proxy.conf").QueryBrowserProxy(),
              "127.0.0.2:8080");
}

TEST(FallbackProxySettings, RefusalsChangeNothing)
{
    test::TempDir dir;
    const fs::path file = dir / "browser-proxy.conf";
    FallbackProxySettings settings(file);
    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.1:3128"));
    // Each string breaks one rule: it is empty, has no port, has port 0, has a port above 65535,
    // or has a space in the host.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "a b:80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(settings.SetBrowserProxy(bad));
        EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.1:3128");
    }

    // A plain file named taken sits where a parent folder is needed, so set and remove must both
    // report false; an empty path must fail too.
    std::ofstream(dir / "taken") << "a file where the folder should be";
    FallbackProxySettings blocked(dir / "taken/browser-proxy.conf");
    EXPECT_FALSE(blocked.SetBrowserProxy("127.0.0.1:3128"));
    EXPECT_FALSE(blocked.RemoveBrowserProxy());
    EXPECT_FALSE(FallbackProxySettings("").SetBrowserProxy("127.0.0.1:3128"));
}

TEST(FallbackProxySettings, HandEditedFilesAnswerOnlyWellFormedProxies)
{
    test::TempDir dir;
    FallbackProxySettings settings(dir / "p.conf");
    // Only Mode=manual with a non-empty Host and a non-zero Port gives an address; a missing Port
    // key or a file with no group gives nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[Proxy]\nMode=manual\nHost=127.0.0.1\nPort=3128\n", "127.0.0.1:3128"},
        {"[Proxy]\nMode=none\nHost=127.0.0.1\nPort=3128\n", std::nullopt},
        {"[Proxy]\nMode=manual\nHost=\nPort=3128\n", std::nullopt},
        {"[Proxy]\nMode=manual\nHost=127.0.0.1\nPort=0\n", std::nullopt},
        {"[Proxy]\nMode=manual\nHost=127.0.0.1\n", std::nullopt},
        {"garbage without groups\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        dir.Write("p.conf", text);
        EXPECT_EQ(settings.QueryBrowserProxy(), expected);
    }
    // A broken file does not stop a new setting.
    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.1:3129"));
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.1:3129");
}

} // namespace
} // namespace tessival
