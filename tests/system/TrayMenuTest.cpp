/*
 * Checks the tray menu model built from the proxy document. The fixed items are About, the
 * desktop-proxy line, Remove, Open and Exit. One item per ticked entry is inserted after the
 * desktop-proxy line, in list order and capped at fifty. The item whose text equals the desktop's
 * answer is checked. A click on a proxy item looks up the ticked entry by its position among the
 * ticked entries at click time, so a menu built earlier follows later changes to the ticks.
 */
#include "system/TrayMenu.h"

#include "core/TessivalDoc.h"
#include "support/ProxyText.h"
#include "system/BrowserProxySettings.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tessival {
namespace {

using test::MakeProxy;

// One line per item: id, text, and the check mark, separators as "-".
std::vector<std::string> Lines(const std::vector<TrayMenuItem>& items)
{
    std::vector<std::string> lines;
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            lines.push_back("-");
            continue;
        }
        // The check mark becomes a trailing asterisk, so a whole menu can be compared as one list
        // of strings.
        lines.push_back(std::to_string(item.id) + " " + item.text + (item.checked ? " *" : ""));
    }
    return lines;
}

// Entries 127.0.1.i:8000+i for i = 0..count-1, none ticked.
void Fill(CTessivalDoc& doc, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string address = "127.0.1." + std::to_string(i);
        // Odd indexes are SOCKS5 and even ones HTTP; the expected item texts are address and port
        // only, whatever the type.
        ASSERT_TRUE(doc.AddAndShow(
            MakeProxy(i % 2 ? "SOCKS5" : "HTTP", address, static_cast<std::uint16_t>(8000 + i))));
    }
}

TEST(TrayMenu, WithoutTickedProxiesOnlyTheFixedItems)
{
    CTessivalDoc doc;
    Fill(doc, 3);
    const auto items = BuildTrayMenu(doc, std::nullopt);
    EXPECT_EQ(Lines(items),
              (std::vector<std::string>{"32815 About Tessival", "-", "32824 <Desktop proxy: none>",
                                        "32828 Remove Desktop Proxy", "-", "32813 Open Tessival",
                                        "32771 Exit"}));
    const std::vector<TrayMenuIcon> icons = {TrayMenuIcon::Help,
                                             TrayMenuIcon::None,
                                             TrayMenuIcon::SetBrowserProxy,
                                             TrayMenuIcon::RemoveBrowserProxy,
                                             TrayMenuIcon::None,
                                             TrayMenuIcon::Open,
                                             TrayMenuIcon::None};
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].icon, icons[i]) << i;
    // An empty answer is no proxy either.
    EXPECT_EQ(BuildTrayMenu(doc, std::string()), items);
}

TEST(TrayMenu, TickedProxiesInListOrderWithTheBrowserProxyChecked)
{
    CTessivalDoc doc;
    Fill(doc, 4);
    ASSERT_TRUE(doc.SetTickedAt(3, 1));
    ASSERT_TRUE(doc.SetTickedAt(1, 1));
    ASSERT_TRUE(doc.SetTickedAt(2, 1));
    // A flag of 7 is not 1, so entry 0 stays out of the menu. The other three appear in list
    // order, not in the order they were ticked.
    ASSERT_TRUE(doc.SetTickedAt(0, 7)); // only a flag of 1 is ticked
    const auto lines = Lines(BuildTrayMenu(doc, std::string("127.0.1.2:8002")));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "32815 About Tessival", "-", "32824 <Desktop proxy: 127.0.1.2:8002>",
                         "1124 127.0.1.1:8001", "1125 127.0.1.2:8002 *", "1126 127.0.1.3:8003",
                         "32828 Remove Desktop Proxy", "-", "32813 Open Tessival", "32771 Exit"}));
    // A proxy text the system holds in another form matches no item exactly.
    const auto other = Lines(BuildTrayMenu(doc, std::string("http=127.0.1.2:8002")));
    EXPECT_EQ(other[2], "32824 <Desktop proxy: http=127.0.1.2:8002>");
    EXPECT_EQ(other[4], "1125 127.0.1.2:8002");
}

TEST(TrayMenu, SixtyTickedListTheFirstFifty)
{
    CTessivalDoc doc;
    Fill(doc, 60);
    for (std::size_t i = 0; i < 60; ++i)
        ASSERT_TRUE(doc.SetTickedAt(i, 1));
    const auto items = BuildTrayMenu(doc, std::nullopt);
    // Seven fixed items plus fifty proxies: items 3 to 52 carry ids 1124 to 1173, and the Remove
    // item comes right after them.
    ASSERT_EQ(items.size(), 7u + 50u);
    EXPECT_EQ(Lines({items[3]}), std::vector<std::string>{"1124 127.0.1.0:8000"});
    EXPECT_EQ(Lines({items[52]}), std::vector<std::string>{"1173 127.0.1.49:8049"});
    EXPECT_EQ(items[53].id, kTrayRemoveBrowserProxyId);
}

class RecordingSettings final : public BrowserProxySettings {
public:
    std::vector<std::string> set;
    bool succeed = true;

    bool SetBrowserProxy(const std::string& proxy) override
    {
        set.push_back(proxy);
        return succeed;
    }
    bool RemoveBrowserProxy() override { return succeed; }
    std::optional<std::string> QueryBrowserProxy() override { return std::nullopt; }
};

TEST(TrayMenu, ProxyItemSetsTheTickedEntryBehindItNow)
{
    CTessivalDoc doc;
    Fill(doc, 4);
    ASSERT_TRUE(doc.SetTickedAt(1, 1));
    ASSERT_TRUE(doc.SetTickedAt(3, 1));
    RecordingSettings settings;
    EXPECT_TRUE(ApplyTrayProxyItem(1125, doc, settings));
    // Unticked since the menu was built: the item now names the next ticked entry or nothing.
    ASSERT_TRUE(doc.SetTickedAt(1, 0));
    // Once entry 1 is unticked, entry 3 is the only ticked entry, so id 1124 now maps to it and
    // 1125 maps to nothing.
    EXPECT_TRUE(ApplyTrayProxyItem(1124, doc, settings));
    EXPECT_FALSE(ApplyTrayProxyItem(1125, doc, settings));
    EXPECT_EQ(settings.set, (std::vector<std::string>{"127.0.1.3:8003", "127.0.1.3:8003"}));

    // 1123 is just below the proxy id range and Exit is outside it, so both are refused.
    EXPECT_FALSE(ApplyTrayProxyItem(1123, doc, settings));
    EXPECT_FALSE(ApplyTrayProxyItem(kTrayExitId, doc, settings));
    settings.succeed = false;
    // When the settings fail, a valid id still returns false.
    EXPECT_FALSE(ApplyTrayProxyItem(1124, doc, settings));
}

TEST(TrayMenu, ProxyIdRangeAndClicks)
{
    // The ids 1124 through 1174 count as proxy ids; the neighbours on either side do not.
    EXPECT_FALSE(IsTrayProxyId(1123));
    EXPECT_TRUE(IsTrayProxyId(1124));
    EXPECT_TRUE(IsTrayProxyId(1174));
    EXPECT_FALSE(IsTrayProxyId(1175));
    EXPECT_EQ(ReactToTrayClick(TrayClick::LeftPress), TrayReaction::ShowMainWindow);
    EXPECT_EQ(ReactToTrayClick(TrayClick::RightPress), TrayReaction::ShowMenu);
    EXPECT_EQ(ReactToTrayClick(TrayClick::Other), TrayReaction::None);
}

} // namespace
} // namespace tessival
