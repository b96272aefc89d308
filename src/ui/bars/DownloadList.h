#pragma once

#include "ui/bars/BarListView.h"

#include <filesystem>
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
    // The data folder whose database keeps the sources' health; without one every source is
    // downloaded and none keeps a record.
    void SetDataFolder(std::filesystem::path home);
    // The catalogue of well-known sources; by default the one installed beside the program.
    void SetCatalogue(std::filesystem::path file) { catalogue_ = std::move(file); }
    QMenu* CreateContextMenu() override;
    bool OnCommand(int id) override;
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
    // Enables the selected sources again, their failures forgotten.
    void EnableSources();
    // Appends the catalogue's sources that are not listed yet.
    void AddWellKnownSources();
    // Reads the sources' health from the database again.
    void ReloadHealth();

protected:
    bool NeedsSelection(int id) const override;

private:
    AppState& state_;
    std::filesystem::path home_;
    std::filesystem::path catalogue_;
    std::function<void(const std::vector<ProxyServer>&)> untypedSink_;
};

} // namespace tessival::ui
