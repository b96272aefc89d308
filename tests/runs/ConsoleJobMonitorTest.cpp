#include "runs/ConsoleJobMonitor.h"

#include "runs/Watchdog.h"

#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::FinishesWithin;

TEST(ConsoleJobMonitor, HasOneNodePerWorker)
{
    std::ostringstream out;
    ConsoleJobMonitor monitor(out, false, false);
    monitor.SetThreadCount(3);
    EXPECT_TRUE(monitor.AddThreadLine(0, "10.0.0.5:8080@HTTP"));
    EXPECT_TRUE(monitor.AddThreadLine(0, "10.0.0.6:1080@SOCKS5"));
    EXPECT_TRUE(monitor.AddThreadLine(2, "last node"));
    EXPECT_FALSE(monitor.AddThreadLine(3, "no such node"));
    EXPECT_FALSE(monitor.AddThreadLine(-1, "no such node"));
    EXPECT_EQ(monitor.ThreadLineCount(0), 2u);
    EXPECT_EQ(monitor.LastThreadLine(0), "10.0.0.6:1080@SOCKS5");
    EXPECT_EQ(monitor.ThreadLineCount(1), 0u);
    EXPECT_EQ(monitor.ThreadLineCount(2), 1u);
    EXPECT_EQ(monitor.ThreadLineCount(3), 0u);
    EXPECT_TRUE(out.str().empty());
}

TEST(ConsoleJobMonitor, ClosesOnlyWithTheLastWorkerAndOnlyOnce)
{
    std::ostringstream out;
    ConsoleJobMonitor monitor(out, false, false);
    monitor.SetThreadCount(3);
    EXPECT_TRUE(monitor.IsReady());
    std::atomic<bool> returned{false};
    std::thread starter([&] {
        monitor.ShowModal();
        returned = true;
    });
    monitor.ThreadFinished();
    monitor.ThreadFinished();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(monitor.Closed());
    EXPECT_FALSE(returned);
    monitor.ThreadFinished();
    EXPECT_TRUE(monitor.Closed());
    // A stray call after the close changes nothing.
    EXPECT_TRUE(monitor.ThreadFinished());
    EXPECT_TRUE(FinishesWithin(2s, [&] { starter.join(); }));
    EXPECT_TRUE(returned);
}

TEST(ConsoleJobMonitor, ShowModalReturnsAtOnceWhenTheWorkersAreAlreadyDone)
{
    std::ostringstream out;
    ConsoleJobMonitor monitor(out, false, false);
    monitor.SetThreadCount(2);
    monitor.ThreadFinished();
    monitor.ThreadFinished();
    EXPECT_TRUE(FinishesWithin(1s, [&] { monitor.ShowModal(); }));

    // Nothing would ever close a monitor without workers.
    ConsoleJobMonitor idle(out, false, false);
    EXPECT_TRUE(FinishesWithin(1s, [&] { idle.ShowModal(); }));
}

TEST(ConsoleJobMonitor, PrintsInfoLinesOnlyWhenVerbose)
{
    for (const bool verbose : {false, true}) {
        std::ostringstream out;
        ConsoleJobMonitor monitor(out, verbose, false);
        monitor.SetThreadCount(1);
        EXPECT_TRUE(monitor.AddInfoLine("Starting to Check Proxy Server: 10.0.0.5:80@HTTP"));
        monitor.ThreadFinished();
        monitor.ShowModal();
        EXPECT_EQ(out.str(), verbose ? "Starting to Check Proxy Server: 10.0.0.5:80@HTTP\n" : "");
    }
}

TEST(ConsoleJobMonitor, LiveLineShowsTheCountsAndEndsTheLine)
{
    std::ostringstream out;
    ConsoleJobMonitor monitor(out, true, true);
    monitor.SetTitle("Checking Proxy Servers");
    monitor.SetThreadCount(1);
    monitor.SetRange(0, 5);
    monitor.StepCompleted(1);
    monitor.StepSuccess(1);
    monitor.StepCompleted(2);
    monitor.StepFailed(2);
    monitor.AddInfoLine("info");
    monitor.ThreadFinished();
    monitor.ShowModal();
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("info\n", 0), 0u) << text;
    EXPECT_NE(text.find("\rChecking Proxy Servers: 3/5 completed, 1 success, 2 failed, "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(monitor.Completed(), 3u);
    EXPECT_EQ(monitor.Succeeded(), 1u);
    EXPECT_EQ(monitor.Failed(), 2u);
}

TEST(ConsoleJobMonitor, InterruptAsksTheWorkersToStop)
{
    std::ostringstream out;
    std::atomic<bool> interrupted{false};
    ConsoleJobMonitor monitor(out, false, false);
    monitor.SetInterruptFlag(&interrupted);
    monitor.SetThreadCount(1);
    std::thread worker([&] {
        while (!monitor.IsStopRequested())
            std::this_thread::sleep_for(10ms);
        monitor.ThreadFinished();
    });
    interrupted = true;
    EXPECT_TRUE(FinishesWithin(3s, [&] { monitor.ShowModal(); }));
    worker.join();
    EXPECT_TRUE(monitor.IsStopRequested());
    EXPECT_EQ(out.str(), "stopping: what is in flight is abandoned, what is done is kept\n");
}

TEST(ConsoleJobMonitor, CountsReportsFromManyThreads)
{
    std::ostringstream out;
    ConsoleJobMonitor monitor(out, true, false);
    constexpr int kThreads = 8;
    constexpr int kSteps = 2000;
    monitor.SetThreadCount(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&monitor, t] {
            for (int i = 0; i < kSteps; ++i) {
                monitor.AddThreadLine(t, "line");
                monitor.AddInfoLine("x");
                monitor.StepCompleted(1);
                (i % 2 ? monitor.StepSuccess(1) : monitor.StepFailed(1));
            }
            monitor.ThreadFinished();
        });
    }
    EXPECT_TRUE(FinishesWithin(10s, [&] { monitor.ShowModal(); }));
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(monitor.Completed(), std::uint64_t{kThreads} * kSteps);
    EXPECT_EQ(monitor.Succeeded() + monitor.Failed(), monitor.Completed());
    EXPECT_EQ(monitor.ThreadLineCount(kThreads - 1), std::size_t{kSteps});
    // Whole lines only: no two info lines interleave.
    std::string expected;
    for (int i = 0; i < kThreads * kSteps; ++i)
        expected += "x\n";
    EXPECT_EQ(out.str(), expected);
}

} // namespace
} // namespace tessival
