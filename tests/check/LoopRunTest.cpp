// The check run on its event loop: thousands of probes wait at once, and the open-files limit
// bounds how many, never which entries get judged.
#include "check/CheckRun.h"
#include "check/ProbeFixture.h"
#include "core/TessivalDoc.h"
#include "support/RecordingMonitor.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::RecordingMonitor;

// A port that completes every handshake in the kernel and never says a word: nobody accepts.
class SilentListener final {
public:
    SilentListener()
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::listen(fd_, 4096) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            ADD_FAILURE() << "no listener";
        port_ = ntohs(local.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

class LoopRunTest : public testing::Test {
protected:
    void SetOptions(std::uint32_t threads, std::uint32_t checkTimeoutMs)
    {
        CheckOptions options;
        options.threads = threads;
        options.connectTimeoutMs = 5000;
        options.checkTimeoutMs = checkTimeoutMs;
        doc.SetCheckOptions(options, test::TestCheckSet());
    }
    // `count` SOCKS5 entries spread over the listeners' ports (a user name keeps them apart).
    void AddSilentEntries(std::size_t count, const std::vector<std::uint16_t>& ports)
    {
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(doc.Store().AddLoaded(test::LoopbackProxy("SOCKS5", ports[i % ports.size()],
                                                                  "u" + std::to_string(i), "p")));
    }
    std::size_t CountWithStatus(ProxyStatus status) const
    {
        std::size_t count = 0;
        ProxyServer entry;
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i)
            count += entry.status == status ? 1 : 0;
        return count;
    }

    CTessivalDoc doc;
    RecordingMonitor monitor;
};

// 5,000 proxies that accept and never answer, all in flight at once: the run lasts one check
// timeout, where a worker per thread would need one timeout per round of workers.
TEST_F(LoopRunTest, ThousandsOfSilentProxiesTakeOneTimeout)
{
    const SilentListener first;
    const SilentListener second;
    AddSilentEntries(5000, {first.Port(), second.Port()});
    SetOptions(5000, 1000);

    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(monitor.threadCount, 5000);
    EXPECT_EQ(result.failed, 5000u);
    EXPECT_EQ(CountWithStatus(ProxyStatus::NotConnected), 5000u);
    // One timeout and change; five rounds of 1,000 would take five.
    EXPECT_LT(result.seconds, 3.5);
    EXPECT_GE(result.seconds, 0.9);
}

// Stop abandons every probe in flight at once: those entries keep their status.
TEST_F(LoopRunTest, StopEndsTheProbesInFlightAtOnce)
{
    const SilentListener listener;
    AddSilentEntries(2000, {listener.Port()});
    SetOptions(1000, 60000);
    std::thread stopper([this] {
        std::this_thread::sleep_for(500ms);
        monitor.stop = true;
    });

    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);
    stopper.join();

    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.stopped);
    EXPECT_LT(result.seconds, 10.0); // the check timeout is a minute
    EXPECT_EQ(result.checked, 0u);
    EXPECT_EQ(CountWithStatus(ProxyStatus::NotChecked), 2000u);
    EXPECT_EQ(monitor.finishedCalls, monitor.threadCount);
}

// With far fewer descriptors than the thread count asks for, fewer go at once, and every
// entry is still judged.
TEST_F(LoopRunTest, AnOpenFilesLimitBelowTheThreadCountStillJudgesEveryEntry)
{
    const SilentListener listener;
    const std::uint16_t refused = test::RefusedLoopbackPort();
    for (std::size_t i = 0; i < 1500; ++i)
        ASSERT_TRUE(doc.Store().AddLoaded(
            test::LoopbackProxy("SOCKS4", refused, "u" + std::to_string(i), "p")));
    AddSilentEntries(300, {listener.Port()});
    SetOptions(1000, 500);
    // The hard limit too: the run raises the soft one to it. Restored after (as root).
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const rlimit low{256, 256};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);
    ::setrlimit(RLIMIT_NOFILE, &before);

    ASSERT_TRUE(result.started);
    EXPECT_LT(monitor.threadCount, 256);
    EXPECT_GT(monitor.threadCount, 0);
    EXPECT_THAT(monitor.InfoLines(),
                testing::Contains(testing::HasSubstr("the open-files limit (256)")));
    EXPECT_EQ(result.checked, 1800u);
    EXPECT_EQ(CountWithStatus(ProxyStatus::NotConnected), 1800u);
}

} // namespace
} // namespace tessival
