#pragma once

#include "core/Ipv4.h"
#include "core/ProxyServer.h"
#include "system/BrowserProxySettings.h"

#include <QAbstractItemView>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tessival::test {

inline ProxyServer MakeProxy(const char* address, std::uint16_t port, const char* type = "HTTP")
{
    ProxyServer entry;
    entry.type = type;
    entry.address = *ParseIpv4(address);
    entry.port = port;
    return entry;
}

// Selects exactly the whole rows `rows` of `view`.
inline void SelectRows(QAbstractItemView& view, std::initializer_list<int> rows)
{
    view.clearSelection();
    for (int row : rows)
        view.selectionModel()->select(view.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The words of a text separated by white space, as the settings file holds its tokens.
inline std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Records what the commands ask of the desktop's proxy setting.
class RecordingBrowserProxy final : public BrowserProxySettings {
public:
    bool succeed = true;
    std::vector<std::string> set;
    int removed = 0;
    std::optional<std::string> current;

    bool SetBrowserProxy(const std::string& proxy) override
    {
        set.push_back(proxy);
        if (succeed)
            current = proxy;
        return succeed;
    }
    bool RemoveBrowserProxy() override
    {
        ++removed;
        if (succeed)
            current.reset();
        return succeed;
    }
    std::optional<std::string> QueryBrowserProxy() override { return current; }
};

} // namespace tessival::test
