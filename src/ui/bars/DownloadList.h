#pragma once

#include "ui/bars/BarListView.h"
#include "ui/bars/JobMonitorFactory.h"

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
    QMenu* CreateContextMenu() override;
    // The progress window of its run; without one the run command does nothing.
    void SetJobMonitorFactory(JobMonitorFactory factory) { monitorFactory_ = std::move(factory); }

public slots:
    // The context menu's commands, also forwarded by the Tool menu.
    bool OnCommand(int id) override;
    void SaveWebResources();
    void ReloadWebResources();
    void AppendWebResources();
    void AddWebResource();
    void EditWebResource();
    void DeleteWebResources();
    void DownloadProxyServers();

protected:
    int EditCommandId() const override;
    int DeleteCommandId() const override;

private:
    AppState& state_;
    JobMonitorFactory monitorFactory_;
};

} // namespace tessival::ui
