// The desktop's proxy lent and given back whole, against the file-kept settings (Plasma's
// kioslaverc and Tessival's own store) in temporary folders, never the user's own.
#include "system/DesktopProxyLease.h"

#include "core/FileIo.h"
#include "support/TempDir.h"
#include "system/FallbackProxySettings.h"
#include "system/KdeProxySettings.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessival {
namespace {

namespace fs = std::filesystem;

constexpr char kServed[] = "127.0.0.1:8877";

struct Backend {
    const char* name;
    const char* file;
    // A setting a set would flatten: automatic configuration, a separate https proxy, several
    // hosts bypassed, keys of other groups.
    const char* before;
    std::function<std::unique_ptr<BrowserProxySettings>(const fs::path&)> open;
};

const Backend kBackends[] = {
    {"KDE", "kioslaverc",
     "[Cookie Policy]\nCookieGlobalAdvice=Accept\n\n"
     "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://127.0.0.1/proxy.pac\n"
     "httpProxy=http://127.0.0.5 3128\nhttpsProxy=http://127.0.0.6 3129\n"
     "socksProxy=socks://127.0.0.7 1080\nNoProxyFor=localhost,127.0.0.0/8,.example\n"
     "ReversedException=false\n\n[$Version]\nupdate_info=kioslave.upd:kde4.2\n",
     [](const fs::path& file) { return std::make_unique<KdeProxySettings>(file); }},
    {"own store", "browser-proxy.conf",
     "[Proxy]\nMode=none\nHost=127.0.0.5\nPort=3128\nIgnoreHosts=localhost;127.0.0.0/8;\n",
     [](const fs::path& file) { return std::make_unique<FallbackProxySettings>(file); }},
};

std::string Read(const fs::path& file)
{
    return ReadWholeFile(file).value_or("<unreadable>");
}

TEST(DesktopProxyLease, GivesBackTheWholeSettingUnlessTheUserChangedIt)
{
    for (const Backend& backend : kBackends) {
        for (const bool changedMeanwhile : {false, true}) {
            SCOPED_TRACE(std::string(backend.name) + (changedMeanwhile ? ", changed" : ""));
            test::TempDir dir;
            const fs::path file = dir.Write(backend.file, backend.before);
            const auto settings = backend.open(file);
            DesktopProxyLease lease(dir / "config");
            std::string error;
            ASSERT_TRUE(lease.Lend(*settings, kServed, error)) << error;
            EXPECT_EQ(settings->QueryBrowserProxy(), kServed);
            EXPECT_EQ(lease.LentTo(), kServed);
            struct stat record {};
            ASSERT_EQ(::stat((dir / "config/desktop-proxy-lease.conf").c_str(), &record), 0);
            EXPECT_EQ(record.st_mode & 0777, 0600u);
            ASSERT_EQ(::stat((dir / "config").c_str(), &record), 0);
            EXPECT_EQ(record.st_mode & 0777, 0700u);
            // Lent again (serving started again) still gives back the first setting.
            ASSERT_TRUE(lease.Lend(*settings, "127.0.0.1:8878", error)) << error;
            if (changedMeanwhile) {
                ASSERT_TRUE(settings->SetBrowserProxy("127.0.0.9:8080"));
            }
            const std::string meanwhile = Read(file);

            EXPECT_TRUE(lease.Return(*settings));
            EXPECT_EQ(Read(file), changedMeanwhile ? meanwhile : backend.before);
            EXPECT_EQ(lease.LentTo(), "");
            EXPECT_FALSE(fs::exists(dir / "config/desktop-proxy-lease.conf"));
            EXPECT_TRUE(lease.Return(*settings)) << "nothing lent: nothing to do";
            EXPECT_EQ(GiveBackAbandonedLease(dir / "config", settings.get()).outcome,
                      AbandonedLease::Outcome::None);
        }
    }
}

// A holder killed while it holds the lease: another program cannot lend or take it while the
// holder lives, and the next start gives back every field once it is gone.
TEST(DesktopProxyLease, KilledHolderIsGivenBackAtTheNextStart)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        test::TempDir dir;
        const fs::path file = dir.Write(backend.file, backend.before);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const auto own = backend.open(file);
            DesktopProxyLease lease(dir / "config");
            std::string error;
            const char lent = lease.Lend(*own, kServed, error) ? 'y' : 'n';
            (void)!::write(ready[1], &lent, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char lent = 0;
        EXPECT_EQ(::read(ready[0], &lent, 1), 1);
        ::close(ready[0]);
        const auto settings = backend.open(file);
        const AbandonedLease whileAlive = GiveBackAbandonedLease(dir / "config", settings.get());
        DesktopProxyLease second(dir / "config");
        std::string error;
        const bool secondLent = second.Lend(*settings, "127.0.0.1:9999", error);
        ::kill(holder, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        ASSERT_EQ(lent, 'y');
        EXPECT_EQ(whileAlive.outcome, AbandonedLease::Outcome::HolderRunning);
        EXPECT_FALSE(secondLent);
        EXPECT_NE(error.find("another Tessival program (process"), std::string::npos) << error;
        EXPECT_EQ(settings->QueryBrowserProxy(), kServed);

        const AbandonedLease found = GiveBackAbandonedLease(dir / "config", settings.get());
        EXPECT_EQ(found.outcome, AbandonedLease::Outcome::GivenBack);
        EXPECT_EQ(found.lentTo, kServed);
        EXPECT_EQ(Read(file), backend.before);
        EXPECT_NE(AbandonedLeaseText(found).find("back as it was"), std::string::npos);
        EXPECT_EQ(GiveBackAbandonedLease(dir / "config", settings.get()).outcome,
                  AbandonedLease::Outcome::None);
    }
}

// A dead holder's record found by a new lend: the setting before it is what is kept, not the
// dead program's address.
TEST(DesktopProxyLease, LendAfterADeadHolderKeepsTheSettingBeforeIt)
{
    const Backend& backend = kBackends[0];
    test::TempDir dir;
    const fs::path file = dir.Write(backend.file, backend.before);
    const auto settings = backend.open(file);
    {
        // Closing its lock without Return is what a crash leaves.
        DesktopProxyLease dead(dir / "config");
        std::string error;
        ASSERT_TRUE(dead.Lend(*settings, "127.0.0.1:7777", error)) << error;
    }
    DesktopProxyLease lease(dir / "config");
    std::string error;
    ASSERT_TRUE(lease.Lend(*settings, kServed, error)) << error;
    ASSERT_TRUE(lease.Return(*settings));
    EXPECT_EQ(Read(file), backend.before);
}

} // namespace
} // namespace tessival
