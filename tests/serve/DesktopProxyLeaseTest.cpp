// The desktop's proxy lent to the served address and given back, against the key-file store
// of the desktop's proxy setting in a temporary folder (never the user's own).
#include "serve/DesktopProxyLease.h"

#include "store/OpenStore.h"
#include "support/TempDir.h"
#include "system/FallbackProxySettings.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace tessival::serve {
namespace {

constexpr char kServed[] = "127.0.0.1:8877";

TEST(DesktopProxyLeaseTest, GivesBackWhatWasThereUnlessTheUserChangedIt)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;    // the desktop's proxy before serving
        std::optional<std::string> meanwhile; // what the user set while it was lent
        std::optional<std::string> after;
    };
    for (const Case& c : {
             Case{"a proxy before", "127.0.0.5:3128", std::nullopt, "127.0.0.5:3128"},
             Case{"none before", std::nullopt, std::nullopt, std::nullopt},
             Case{"changed meanwhile", "127.0.0.5:3128", "127.0.0.6:8080", "127.0.0.6:8080"},
         }) {
        test::TempDir home;
        std::string note;
        const auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store) << note;
        FallbackProxySettings settings(home / "browser-proxy.conf");
        if (c.before) {
            ASSERT_TRUE(settings.SetBrowserProxy(*c.before));
        }
        ASSERT_TRUE(LendDesktopProxy(*store, settings, kServed)) << c.name;
        EXPECT_EQ(settings.QueryBrowserProxy(), kServed) << c.name;
        // Lent again (a second start of serving) still gives back the first setting.
        ASSERT_TRUE(LendDesktopProxy(*store, settings, kServed)) << c.name;
        EXPECT_EQ(LentDesktopProxy(*store), kServed);
        if (c.meanwhile) {
            ASSERT_TRUE(settings.SetBrowserProxy(*c.meanwhile));
        }
        EXPECT_TRUE(ReturnDesktopProxy(*store, settings)) << c.name;
        EXPECT_EQ(settings.QueryBrowserProxy(), c.after) << c.name;
        EXPECT_EQ(LentDesktopProxy(*store), "") << c.name;
        // Nothing lent: giving back changes nothing.
        EXPECT_TRUE(ReturnDesktopProxy(*store, settings));
        EXPECT_EQ(settings.QueryBrowserProxy(), c.after) << c.name;
    }
}

// A process killed while it holds the lease leaves what the next start needs to give it back.
TEST(DesktopProxyLeaseTest, KilledHolderIsGivenBackAtTheNextStart)
{
    test::TempDir home;
    FallbackProxySettings settings(home / "browser-proxy.conf");
    ASSERT_TRUE(settings.SetBrowserProxy("127.0.0.5:3128"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        std::string note;
        const auto store = OpenStore(home.Path(), note);
        FallbackProxySettings own(home / "browser-proxy.conf");
        const char lent = store && LendDesktopProxy(*store, own, kServed) ? 'y' : 'n';
        (void)!::write(ready[1], &lent, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char lent = 0;
    EXPECT_EQ(::read(ready[0], &lent, 1), 1);
    ::close(ready[0]);
    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(lent, 'y');
    EXPECT_EQ(settings.QueryBrowserProxy(), kServed);

    std::string note;
    const auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    EXPECT_EQ(LentDesktopProxy(*store), kServed);
    EXPECT_TRUE(ReturnDesktopProxy(*store, settings));
    EXPECT_EQ(settings.QueryBrowserProxy(), "127.0.0.5:3128");
}

} // namespace
} // namespace tessival::serve
