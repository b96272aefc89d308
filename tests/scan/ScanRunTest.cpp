#include "scan/ScanRun.h"

#include "core/Ipv4.h"
#include "core/ScanTaskList.h"
#include "core/TessivalDoc.h"
#include "scan/Listener.h"
#include "support/RecordingMonitor.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace tessival {
namespace {

using test::Address;
using test::Listener;
using test::RecordingMonitor;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

void AddTask(ScanTaskList& tasks, const std::string& type, const std::string& start,
             const std::string& end, std::uint32_t port, const std::string& remark = "")
{
    ScanTaskValues values;
    values.type = type;
    values.start = Address(start);
    values.end = Address(end);
    values.port = port;
    values.remark = remark;
    ASSERT_EQ(tasks.Add(values), std::nullopt);
}

// "TYPE a.b.c.d:port remark" for every entry of the list.
std::set<std::string> Entries(const CTessivalDoc& doc)
{
    std::set<std::string> entries;
    ProxyServer entry;
    for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i)
        entries.insert(entry.type + " " + AddressPortText(entry) + " " + entry.remark);
    return entries;
}

std::string Target(const std::string& address, std::uint16_t port)
{
    return address + ":" + std::to_string(port);
}

class ScanRunTest : public ::testing::Test {
protected:
    ScanRunTest()
    {
        options_.connectTimeoutMs = 2000;
        options_.threads = 30;
    }
    ScanTally Run()
    {
        tasks_.SetScanOptions(options_);
        return RunScan(tasks_, doc_, monitor_);
    }

    ScanOptions options_;
    ScanTaskList tasks_;
    CTessivalDoc doc_;
    RecordingMonitor monitor_;
};

TEST_F(ScanRunTest, AddsExactlyTheAddressesWhereAListenerAccepts)
{
    const Listener first("127.0.0.2", 0);
    const std::uint16_t port = first.Port();
    const Listener second("127.0.0.5", port);
    const Listener edge("127.0.0.10", port); // the last address of the range
    const Listener other("127.0.1.9", 0);
    AddTask(tasks_, "SOCKS5", "127.0.0.1", "127.0.0.10", port, "the task's remark");
    AddTask(tasks_, "HTTP", "127.0.1.9", "127.0.1.9", other.Port());
    options_.threads = 3; // each worker goes on from refused addresses to open ones

    const ScanTally tally = Run();

    EXPECT_EQ(Entries(doc_),
              (std::set<std::string>{"SOCKS5 " + Target("127.0.0.2", port) + " ",
                                     "SOCKS5 " + Target("127.0.0.5", port) + " ",
                                     "SOCKS5 " + Target("127.0.0.10", port) + " ",
                                     "HTTP " + Target("127.0.1.9", other.Port()) + " "}));
    ProxyServer entry;
    ASSERT_TRUE(doc_.Store().GetAt(0, entry));
    EXPECT_EQ(entry.status, ProxyStatus::NotChecked);

    EXPECT_TRUE(tally.started);
    EXPECT_EQ(tally.tried, 11u);
    EXPECT_EQ(tally.available, 4u);
    EXPECT_EQ(tally.unavailable, 7u);
    EXPECT_EQ(tally.added, 4u);

    EXPECT_EQ(monitor_.title, "Scaning Proxy Servers");
    EXPECT_EQ(monitor_.threadCount, 3);
    EXPECT_EQ(monitor_.rangeHigh, 11u);
    EXPECT_FALSE(monitor_.showModalTimedOut);
    EXPECT_EQ(monitor_.completed, 11u);
    EXPECT_EQ(monitor_.succeeded, 4u);
    EXPECT_EQ(monitor_.failed, 7u);

    const auto info = monitor_.InfoLines();
    EXPECT_EQ(info.size(), 22u);
    EXPECT_THAT(info, Contains("Starting to Scan Proxy: " + Target("127.0.0.1", port)));
    EXPECT_THAT(info, Contains("Proxy: " + Target("127.0.0.1", port) + " is unavailable"));
    EXPECT_THAT(info, Contains("Proxy: " + Target("127.0.0.2", port) + " is available"));
    EXPECT_THAT(info, Contains("Proxy: " + Target("127.0.1.9", other.Port()) + " is available"));
    std::size_t threadLines = 0;
    for (const auto& [index, line] : monitor_.ThreadLines()) {
        ++threadLines;
        EXPECT_TRUE(line.starts_with("Proxy: 127.0.")) << line;
    }
    EXPECT_EQ(threadLines, 11u);
}

TEST_F(ScanRunTest, OverlappingTasksAndListedEntriesAreAddedOnce)
{
    const Listener open("127.0.0.3", 0);
    AddTask(tasks_, "HTTP", "127.0.0.1", "127.0.0.4", open.Port());
    AddTask(tasks_, "HTTP", "127.0.0.3", "127.0.0.3", open.Port());
    AddTask(tasks_, "FTP", "127.0.0.3", "127.0.0.3", open.Port());
    ProxyServer listed;
    listed.type = "FTP";
    listed.address = Address("127.0.0.3");
    listed.port = open.Port();
    ASSERT_TRUE(doc_.AddAndShow(listed));

    const ScanTally tally = Run();

    EXPECT_EQ(tally.tried, 6u);
    EXPECT_EQ(tally.available, 3u); // each try of the open address counts as a success
    EXPECT_EQ(tally.added, 1u);
    EXPECT_EQ(Entries(doc_),
              (std::set<std::string>{"FTP " + Target("127.0.0.3", open.Port()) + " ",
                                     "HTTP " + Target("127.0.0.3", open.Port()) + " "}));
}

TEST_F(ScanRunTest, RowsFromAFileThatHoldNoRangeAreSkippedWithAnInfoLine)
{
    const Listener open("127.0.0.7", 0);
    const std::string port = std::to_string(open.Port());
    tasks_.AppendLoaded({"HTTP", "127.0.0.9", "127.0.0.1", port, ""}); // would wrap to 2^32
    tasks_.AppendLoaded({"HTTP", "127.0.0.x", "127.0.0.9", port, ""});
    AddTask(tasks_, "SOCKS4", "127.0.0.6", "127.0.0.8", open.Port());

    const ScanTally tally = Run();

    EXPECT_EQ(tally.tried, 3u);
    EXPECT_EQ(monitor_.rangeHigh, 3u);
    EXPECT_EQ(Entries(doc_),
              (std::set<std::string>{"SOCKS4 " + Target("127.0.0.7", open.Port()) + " "}));
    const auto info = monitor_.InfoLines();
    EXPECT_THAT(info, Contains("Scan Task 1 (127.0.0.9 - 127.0.0.1, port " + port +
                               ") skipped: its start address lies above its end address"));
    EXPECT_THAT(info, Contains("Scan Task 2 (127.0.0.x - 127.0.0.9, port " + port +
                               ") skipped: an address or the port cannot be read"));
    EXPECT_THAT(info, Not(Contains(::testing::HasSubstr("Scan Task 3"))));
}

TEST_F(ScanRunTest, NothingToScanStartsNothing)
{
    tasks_.AppendLoaded({"HTTP", "127.0.0.9", "127.0.0.1", "80", ""});
    const ScanTally tally = Run();
    EXPECT_FALSE(tally.started);
    EXPECT_EQ(monitor_.showModalCalls, 0);
    EXPECT_EQ(monitor_.threadCount, -1);
    EXPECT_EQ(doc_.Store().Count(), 0u);
}

TEST_F(ScanRunTest, StopEndsTheRunAfterTheCurrentAddresses)
{
    AddTask(tasks_, "HTTP", "127.0.0.1", "127.0.3.255", 9); // 1024 closed addresses
    options_.threads = 4;
    monitor_.stopAfterCompleted = 10;

    const ScanTally tally = Run();

    EXPECT_FALSE(monitor_.showModalTimedOut);
    EXPECT_EQ(monitor_.finishedCalls, 4);
    EXPECT_GE(tally.tried, 10u);
    EXPECT_LE(tally.tried, 10u + 4u); // at most the one each worker was on
    EXPECT_EQ(monitor_.completed, tally.tried);
    EXPECT_EQ(monitor_.failed, tally.tried);
}

} // namespace
} // namespace tessival
