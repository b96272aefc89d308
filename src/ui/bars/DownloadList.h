#pragma once

#include "ui/bars/BarListView.h"

#include <functional>
#include <vector>

namespace tessival {
struct AppState;
struct ProxyServer;
} // namespace tessival

namespace tessival::ui {

class WebResourceModel;

// The download bar's list of web resources, with its commands (context menu "Download List").
class DownloadList final : public BarListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadList)

public:
    explicit DownloadList(AppState& state, QWidget* parent = nullptr);

    WebResourceModel* Model() const;
    // Hears, after each download, the entries added that their page gave no type.
    void SetUntypedSink(std::function<void(const std::vector<ProxyServer>&)> sink)
    {
        untypedSink_ = std::move(sink);
    }

public slots:
    void SaveWebResources();
    void ReloadWebResources();
    void AppendWebResources();
    void AddWebResource();
    void EditWebResource();
    void DeleteWebResources();
    void DownloadProxyServers();

private:
    AppState& state_;
    std::function<void(const std::vector<ProxyServer>&)> untypedSink_;
};

} // namespace tessival::ui
