#include "core/Ipv4.h"
#include "core/ListObserver.h"
#include "core/ScanTaskList.h"
#include "core/WebResourceList.h"
#include "support/RecordingView.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tessival {
namespace {

using test::RecordingView;

constexpr const char* kEmptyUrl = "Web URL couln't be empty!";
constexpr const char* kAddExists =
    "Add Web Resource Error!\nPlease Check if the Web URL has existed!";
constexpr const char* kEditExists =
    "Edit Web Resource Error!\nPlease Check if the Web URL has existed!";

using Message = std::optional<std::string>;

TEST(WebResourceList, AddAndEditRefuseInOrderAndTellTheView)
{
    WebResourceList list;
    RecordingView view;
    list.SetView(&view);

    EXPECT_EQ(list.Add({"a", "", "r"}), Message(kEmptyUrl));
    EXPECT_EQ(list.Add({"a", "http://127.0.0.1/a", "r"}), std::nullopt);
    EXPECT_EQ(list.Add({"b", "http://127.0.0.1/b", ""}), std::nullopt);
    EXPECT_EQ(list.Add({"c", "http://127.0.0.1/a", ""}), Message(kAddExists));
    EXPECT_EQ(list.Add({"A", "HTTP://127.0.0.1/a", ""}), std::nullopt); // case counts
    ASSERT_EQ(list.Count(), 3u);

    EXPECT_EQ(list.Edit(0, {"x", "", ""}), Message(kEmptyUrl));
    EXPECT_EQ(list.Edit(0, {"x", "http://127.0.0.1/b", ""}), Message(kEditExists));
    EXPECT_EQ(list.Edit(0, {"renamed", "http://127.0.0.1/a", "same url"}), std::nullopt);
    EXPECT_EQ(list.Edit(1, {"moved", "http://127.0.0.1/c", ""}), std::nullopt);
    EXPECT_TRUE(list.Edit(3, {"x", "http://127.0.0.1/z", ""}).has_value());
    EXPECT_EQ(list.At(0), (WebResource{"renamed", "http://127.0.0.1/a", "same url"}));
    EXPECT_EQ(list.At(1), (WebResource{"moved", "http://127.0.0.1/c", ""}));

    EXPECT_EQ(list.FindWebUrl("http://127.0.0.1/c"), std::optional<std::size_t>(1));
    EXPECT_EQ(list.FindWebUrl("HTTP://127.0.0.1/a"), std::optional<std::size_t>(2));
    EXPECT_EQ(list.FindWebUrl("http://127.0.0.1/A"), std::nullopt);
    EXPECT_EQ(list.FindWebUrl("http://127.0.0.1/b"), std::nullopt);

    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_FALSE(list.RemoveAt(2));
    list.RemoveAll();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"append 0", "append 1", "append 2", "change 0",
                                                    "change 1", "remove 0", "reset"}));
}

TEST(WebResourceList, DialogFieldsTrimTheUrlAndKeepToTheirLimits)
{
    WebResource fields{"name", " \t http://127.0.0.1/x \r\n", "  remark  "};
    EXPECT_EQ(CheckWebResourceFields(fields), std::nullopt);
    EXPECT_EQ(fields.url, "http://127.0.0.1/x");
    EXPECT_EQ(fields.remark, "  remark  ");

    WebResource blank{"", "   ", ""};
    EXPECT_EQ(CheckWebResourceFields(blank), std::nullopt);
    EXPECT_EQ(blank.url, "");

    struct Case {
        WebResource fields;
        Message message;
    };
    const std::string umlaut = "\xC3\xA4"; // one character, two bytes
    auto times = [](const std::string& text, std::size_t n) {
        std::string out;
        while (n--)
            out += text;
        return out;
    };
    const Case cases[] = {
        {{std::string(50, 'n'), "u", std::string(1000, 'r')}, std::nullopt},
        {{times(umlaut, 50), " " + std::string(500, 'u') + " ", ""}, std::nullopt},
        {{std::string(51, 'n'), "u", ""}, "Please enter no more than 50 characters."},
        {{"", std::string(501, 'u'), ""}, "Please enter no more than 500 characters."},
        {{"", "u", std::string(1001, 'r')}, "Please enter no more than 1000 characters."},
        {{times(umlaut, 51), "u", ""}, "Please enter no more than 50 characters."},
    };
    for (Case c : cases)
        EXPECT_EQ(CheckWebResourceFields(c.fields), c.message) << c.fields.name.size();
}

ScanTaskValues Values(std::string_view start, std::string_view end, std::uint32_t port,
                      std::string type = "HTTP")
{
    ScanTaskValues values;
    values.type = std::move(type);
    values.start = ParseIpv4(start).value_or(0);
    values.end = ParseIpv4(end).value_or(0);
    values.port = port;
    return values;
}

TEST(ScanTaskList, AddAndEditCheckAddressesThenPort)
{
    ScanTaskList list;
    RecordingView view;
    list.SetView(&view);
    struct Case {
        ScanTaskValues values;
        Message message;
    };
    const Case cases[] = {
        {Values("0.0.0.0", "0.0.0.0", 0), "IP Address couln't be 0!"},
        {Values("10.0.0.1", "0.0.0.0", 80), "IP Address couln't be 0!"},
        {Values("10.0.0.2", "10.0.0.1", 0), "Start IP couln't more than End IP!"},
        {Values("10.0.0.1", "10.0.0.2", 0), "Port should between 1 to 65535!"},
        {Values("10.0.0.1", "10.0.0.2", 65536), "Port should between 1 to 65535!"},
        {Values("10.0.0.1", "10.0.0.1", 65535, "SOCKS5"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.Add(c.values), c.message);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.At(0), (ScanTask{"SOCKS5", "10.0.0.1", "10.0.0.1", "65535", ""}));

    EXPECT_EQ(list.Edit(0, Values("10.0.0.9", "10.0.0.1", 80)),
              Message("Start IP couln't more than End IP!"));
    ScanTaskValues edited = Values("10.0.0.1", "10.0.0.3", 8080);
    edited.remark = "note";
    EXPECT_EQ(list.Edit(0, edited), std::nullopt);
    EXPECT_TRUE(list.Edit(1, edited).has_value());
    EXPECT_EQ(list.At(0), (ScanTask{"HTTP", "10.0.0.1", "10.0.0.3", "8080", "note"}));
    EXPECT_EQ(list.CountScanAddresses(), 3u);

    ScanTaskValues back;
    ASSERT_TRUE(list.ReadValues(0, back));
    EXPECT_EQ(FormatIpv4(back.start), "10.0.0.1");
    EXPECT_EQ(FormatIpv4(back.end), "10.0.0.3");
    EXPECT_EQ(back.port, 8080u);
    EXPECT_EQ(back.remark, "note");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"append 0", "change 0"}));
}

TEST(ScanTaskList, DialogFieldsCheckPortThenLengths)
{
    struct Case {
        std::string port;
        std::string type;
        std::string remark;
        Message message;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"8080", "HTTP", "", std::nullopt, 8080},
        {" 1 ", "SOCKS5", std::string(1000, 'r'), std::nullopt, 1},
        {"65535", std::string(10, 't'), "", std::nullopt, 65535},
        {"", "HTTP", "", "Please enter a positive integer.", 0},
        {"-1", "HTTP", "", "Please enter a positive integer.", 0},
        {"8o80", "HTTP", "", "Please enter a positive integer.", 0},
        {"0", "HTTP", "", "Please enter an integer between 1 and 65535.", 0},
        {"65536", "HTTP", "", "Please enter an integer between 1 and 65535.", 0},
        {"99999999999999999999999", "HTTP", "", "Please enter an integer between 1 and 65535.", 0},
        {"80", std::string(11, 't'), "", "Please enter no more than 10 characters.", 80},
        {"80", "HTTP", std::string(1001, 'r'), "Please enter no more than 1000 characters.", 80},
        {"0", std::string(11, 't'), "", "Please enter an integer between 1 and 65535.", 0},
    };
    for (const Case& c : cases) {
        ScanTaskValues values;
        values.type = c.type;
        values.remark = c.remark;
        values.port = 0;
        EXPECT_EQ(CheckScanTaskFields(c.port, values), c.message) << "port " << c.port;
        EXPECT_EQ(values.port, c.value) << "port " << c.port;
    }
}

TEST(ScanTaskList, OrdinalsNumberTheAddressesOfAllRowsInOrder)
{
    ScanTaskList list;
    list.AppendLoaded({"HTTP", "10.0.0.1", "10.0.0.3", "8080", ""});
    list.AppendLoaded({"SOCKS5", "10.0.0.9", "10.0.0.8", "1080", "start above end"});
    list.AppendLoaded({"FTP", "not an address", "10.0.0.8", "21", ""});
    list.AppendLoaded({"FTP", "10.0.0.1", "10.0.0.2", "port", ""});
    list.AppendLoaded({"FTP", "10.0.0.1", "10.0.0.2", "0", ""});
    list.AppendLoaded({"SOCKS4", "10.0.1.0", "10.0.1.1", "1081", ""});
    ASSERT_EQ(list.CountScanAddresses(), 5u);

    const std::vector<std::string> expected = {"HTTP 10.0.0.1 8080", "HTTP 10.0.0.2 8080",
                                               "HTTP 10.0.0.3 8080", "SOCKS4 10.0.1.0 1081",
                                               "SOCKS4 10.0.1.1 1081"};
    for (std::uint64_t n = 0; n < expected.size(); ++n) {
        ScanTarget target;
        ASSERT_TRUE(list.ScanAddressAt(n, target)) << n;
        EXPECT_EQ(target.type + " " + FormatIpv4(target.address) + " " +
                      std::to_string(target.port),
                  expected[n]);
    }
    ScanTarget target;
    EXPECT_FALSE(list.ScanAddressAt(5, target));
    EXPECT_FALSE(list.IsScannable(1));
    EXPECT_TRUE(list.IsScannable(5));

    // Removing and editing rows renumbers what follows.
    ASSERT_TRUE(list.RemoveAt(0));
    EXPECT_EQ(list.CountScanAddresses(), 2u);
    ASSERT_TRUE(list.ScanAddressAt(0, target));
    EXPECT_EQ(FormatIpv4(target.address), "10.0.1.0");
    ASSERT_EQ(list.Edit(0, Values("10.0.0.1", "10.0.0.4", 99)), std::nullopt);
    EXPECT_EQ(list.CountScanAddresses(), 6u);
    ASSERT_TRUE(list.ScanAddressAt(4, target));
    EXPECT_EQ(FormatIpv4(target.address), "10.0.1.0");
    ASSERT_TRUE(list.ScanAddressAt(3, target));
    EXPECT_EQ(FormatIpv4(target.address) + ":" + std::to_string(target.port), "10.0.0.4:99");

    // The whole address space in one row does not wrap.
    ScanTaskList all;
    all.AppendLoaded({"HTTP", "0.0.0.0", "255.255.255.254", "80", ""});
    all.AppendLoaded({"HTTP", "1.2.3.4", "1.2.3.4", "81", ""});
    EXPECT_EQ(all.CountScanAddresses(), 0xFFFFFFFFull + 1);
    ASSERT_TRUE(all.ScanAddressAt(0xFFFFFFFEull, target));
    EXPECT_EQ(FormatIpv4(target.address) + ":" + std::to_string(target.port), "255.255.255.254:80");
    ASSERT_TRUE(all.ScanAddressAt(0xFFFFFFFFull, target));
    EXPECT_EQ(FormatIpv4(target.address) + ":" + std::to_string(target.port), "1.2.3.4:81");

    ScanTaskList empty;
    EXPECT_EQ(empty.CountScanAddresses(), 0u);
    EXPECT_FALSE(empty.ScanAddressAt(0, target));
}

TEST(Options, SetDownloadAndScanOptionsApplyTheRulesValueByValue)
{
    WebResourceList web;
    web.SetDownloadOptions({600000, 1, 0, "", 1, 0, 0});
    EXPECT_EQ(web.GetDownloadOptions(), (DownloadOptions{5000, 1, 10, "", 1, 0xC0A80001, 8080}));

    ScanTaskList scan;
    scan.SetScanOptions({100, 0});
    EXPECT_EQ(scan.GetScanOptions(), (ScanOptions{5000, 30}));
    scan.SetScanOptions({599999, 1});
    EXPECT_EQ(scan.GetScanOptions(), (ScanOptions{599999, 1}));
}

} // namespace
} // namespace tessival
