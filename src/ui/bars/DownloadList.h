#pragma once

#include "ui/bars/BarListView.h"

namespace tessival {
struct AppState;
}

namespace tessival::ui {

class WebResourceModel;

// The download bar's list of web resources, with its commands (context menu "Download List").
class DownloadList final : public BarListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadList)

public:
    explicit DownloadList(AppState& state, QWidget* parent = nullptr);

    WebResourceModel* Model() const;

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
};

} // namespace tessival::ui
