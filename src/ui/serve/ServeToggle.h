#pragma once

#include "serve/ServableChanges.h"
#include "serve/ServeServer.h"
#include "system/DesktopProxyLease.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QTimer;
class QWidget;

namespace tessival {
struct AppState;
} // namespace tessival

namespace tessival::ui {

// Tool > "Serve Working Proxies": the list served as one rotating proxy on a thread of its own,
// the same gateway as `tessival-cli serve` from the same serve options in the database. Once a
// second its counts go to the status bar label and to whoever follows Summary, the upstreams it
// set aside are written into the list and the database, and entries that became working join;
// set-aside ones are checked again every serve.recheck-minutes and return when they pass.
class ServeToggle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServeToggle)

public:
    // `refreshView` shows the list after statuses changed.
    ServeToggle(QWidget* window, AppState& state, std::filesystem::path home,
                std::function<void()> refreshView);
    ~ServeToggle() override;

    // Starts or stops; false when it could not start (the user was told why).
    bool SetServing(bool on);
    bool Serving() const { return server_ != nullptr; }
    // Ends serving and writes what it learned; also when the program ends.
    void Stop();

    // The desktop's proxy setting that "Use as the Desktop's Proxy" lends to the served
    // address; a lease a program left behind (it crashed) is given back now, and the status bar
    // says so.
    void SetDesktopProxySettings(BrowserProxySettings* settings);
    // Lends or gives back the desktop's proxy; false when it could not (the user was told).
    // Serving's end gives it back.
    bool UseAsDesktopProxy(bool on);
    bool DesktopProxyInUse() const { return !lease_.LentTo().empty(); }

    QLabel* StatusLabel() const { return label_; }
    // "Serving 127.0.0.1:8877: open 0, served 12, ..." or empty when not serving.
    QString Summary() const;
    const serve::ServeServer* Server() const { return server_.get(); }

signals:
    void SummaryChanged(const QString& text);
    void ServingChanged(bool serving);
    void DesktopProxyChanged(bool inUse);

private:
    void Poll();
    void OfferFreshEntries();
    void StartRecheck();

    QWidget* window_;
    AppState& state_;
    std::filesystem::path home_;
    std::function<void()> refreshView_;
    QLabel* label_;
    QTimer* timer_;
    BrowserProxySettings* desktopProxy_ = nullptr;
    DesktopProxyLease lease_;

    std::unique_ptr<serve::UpstreamPool> pool_;
    std::unique_ptr<serve::ServeServer> server_;
    std::unique_ptr<serve::ServableChanges> changes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::chrono::minutes recheckEvery_{10};
    std::chrono::steady_clock::time_point nextRecheck_{};
    std::thread recheck_;
    std::atomic<bool> recheckDone_{true};
};

} // namespace tessival::ui
