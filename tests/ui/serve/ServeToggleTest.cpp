#include "ui/serve/ServeToggle.h"

#include "DesktopFixture.h"
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "serve/ServeOptions.h"
#include "store/OpenStore.h"
#include "support/LoopbackPeer.h"
#include "system/DesktopProxyLease.h"
#include "system/FallbackProxySettings.h"
#include "ui/CMainFrame.h"
#include "ui/CTessivalApp.h"
#include "ui/options/OptionsDialog.h"
#include "ui/options/OptionsServePage.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessival;
using namespace tessival::ui;

namespace {

std::uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One plain request through the served port; the status line it got, or "" when it could not
// connect.
std::string AskThrough(std::uint16_t port)
{
    const int fd = test::DialLoopback(port);
    if (fd < 0)
        return {};
    std::atomic<bool> never{false};
    test::PeerConnection connection(fd, never, [](std::string_view) {});
    connection.Send("GET http://127.0.0.1:9/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string answer = connection.ReadToEnd(std::chrono::seconds(10));
    return answer.substr(0, answer.find("\r\n"));
}

// The status line of GET `path` from the listener on `port`, or "" when it could not connect.
std::string GetFrom(std::uint16_t port, const std::string& path)
{
    const int fd = test::DialLoopback(port);
    if (fd < 0)
        return {};
    std::atomic<bool> never{false};
    test::PeerConnection connection(fd, never, [](std::string_view) {});
    connection.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string answer = connection.ReadToEnd(std::chrono::seconds(10));
    return answer.substr(0, answer.find("\r\n"));
}

ProxyServer WorkingProxy(const char* type)
{
    ProxyServer entry = test::MakeProxy("127.0.0.1", FreePort(), type);
    entry.status = ProxyStatus::Working;
    entry.time = 0.2;
    return entry;
}

} // namespace

class ServeToggleTest final : public QObject {
    Q_OBJECT

private slots:
    // Serving starts and stops from the Tool menu, shows its address and counts, and writes
    // an upstream it set aside into the list as the status bar's counts say.
    void ServesAndSetsAsideWithoutWriting()
    {
        test::DesktopFixture desktop;
        const std::uint16_t port = FreePort();
        {
            std::string note;
            auto store = OpenStore(desktop.Home().Path(), note);
            QVERIFY(store);
            serve::ServeOptions options;
            options.listen = "127.0.0.1:" + std::to_string(port);
            options.pick = "fastest";
            options.maxConnections = 10;
            QVERIFY(serve::SaveServeOptions(*store, options));
        }
        AppState saved;
        ProxyServer dead = test::MakeProxy("127.0.0.1", FreePort(), "HTTP");
        dead.status = ProxyStatus::Working;
        dead.time = 0.3;
        QVERIFY(saved.doc.Store().AddLoaded(dead));
        QVERIFY(SaveSettings(desktop.Home() / kSettingsFileName, saved));
        auto app = desktop.Start();
        QVERIFY(app);
        CMainFrame& frame = *app->MainFrame();
        QAction* toggle = frame.Action(cmd::kServeWorkingProxies);
        QVERIFY(toggle && toggle->isCheckable());
        QCOMPARE(toggle->text(), QStringLiteral("Ser&ve Working Proxies"));

        toggle->trigger();
        QVERIFY(toggle->isChecked());
        QVERIFY(frame.Serve()->Serving());
        QLabel* label = frame.findChild<QLabel*>(QStringLiteral("serveLabel"));
        QVERIFY(label);
        QVERIFY2(label->text().startsWith(QStringLiteral("Serving 127.0.0.1:%1:").arg(port)),
                 qPrintable(label->text()));

        // The only upstream refuses: every client hears 502, and after three in a row it is
        // set aside. What the traffic showed is not written: the list still says Working.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(AskThrough(port), std::string("HTTP/1.1 502 Bad Gateway"));
        QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(QStringLiteral("1 set aside")), 5000);
        {
            ProxyServer entry;
            QVERIFY(app->State().doc.Store().GetAt(0, entry));
            QCOMPARE(entry.status, ProxyStatus::Working);
        }

        toggle->trigger();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!frame.Serve()->Serving());
        QVERIFY(label->isHidden());
        QCOMPARE(AskThrough(port), std::string()); // the port is closed
    }

    // Tool > "Use as the Desktop's Proxy" lends the desktop's proxy to the served address while
    // serving, and the setting before comes back when serving stops, when the program ends,
    // and at the next start after a program that could not give it back.
    void UsesTheServedAddressAsTheDesktopsProxy()
    {
        test::DesktopFixture desktop;
        // The lease is recorded in the user's config folder: a private one here.
        const test::TempDir config;
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
        const auto restoreConfig = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", savedConfig); });
        const std::uint16_t port = FreePort();
        const std::string served = "127.0.0.1:" + std::to_string(port);
        {
            std::string note;
            auto store = OpenStore(desktop.Home().Path(), note);
            QVERIFY(store);
            serve::ServeOptions options;
            options.listen = served;
            options.maxConnections = 10;
            QVERIFY(serve::SaveServeOptions(*store, options));
        }
        AppState saved;
        ProxyServer entry = test::MakeProxy("127.0.0.1", FreePort(), "HTTP");
        entry.status = ProxyStatus::Working;
        QVERIFY(saved.doc.Store().AddLoaded(entry));
        QVERIFY(SaveSettings(desktop.Home() / kSettingsFileName, saved));
        const auto file = desktop.Home() / "browser-proxy.conf";
        FallbackProxySettings setting(file);
        QVERIFY(setting.SetBrowserProxy("127.0.0.5:3128"));
        const auto current = [&] { return setting.QueryBrowserProxy().value_or("none"); };

        {
            auto app = desktop.Start(std::make_unique<FallbackProxySettings>(file));
            QVERIFY(app);
            CMainFrame& frame = *app->MainFrame();
            QAction* serving = frame.Action(cmd::kServeWorkingProxies);
            QAction* use = frame.Action(cmd::kUseAsDesktopProxy);
            QVERIFY(use && use->isCheckable());
            QCOMPARE(use->text(),
                     QStringLiteral("&Use as the Desktop's Proxy (no desktop settings found)"));
            QVERIFY(!use->isEnabled());

            serving->trigger();
            QVERIFY(use->isEnabled());
            use->trigger();
            QVERIFY(use->isChecked());
            QCOMPARE(current(), served);
            serving->trigger(); // stops serving
            QVERIFY(!use->isChecked());
            QVERIFY(!use->isEnabled());
            QCOMPARE(current(), std::string("127.0.0.5:3128"));

            serving->trigger();
            use->trigger();
            QCOMPARE(current(), served);
            use->trigger(); // turned off while serving
            QCOMPARE(current(), std::string("127.0.0.5:3128"));
            use->trigger();
            QCOMPARE(current(), served);
            frame.close();
        }
        QCOMPARE(current(), std::string("127.0.0.5:3128"));

        // A run that ended without giving it back (its lock closed without a return) left the
        // lease recorded; the next start, on another data folder, gives it back.
        {
            DesktopProxyLease crashed;
            std::string error;
            QVERIFY2(crashed.Lend(setting, served, error), error.c_str());
        }
        QCOMPARE(current(), served);
        test::DesktopFixture other;
        auto app = other.Start(std::make_unique<FallbackProxySettings>(file));
        QVERIFY(app);
        QCOMPARE(current(), std::string("127.0.0.5:3128"));
        QVERIFY(!std::filesystem::exists(config.Path() / "tessival/desktop-proxy-lease.conf"));
    }

    // The desktop serves the gateway the stored serve options describe, as the command line
    // does: their types, their admin listener, and working entries of those types joining
    // while it serves.
    void ServesTheGatewayTheOptionsDescribe()
    {
        test::DesktopFixture desktop;
        const std::uint16_t port = FreePort();
        const std::uint16_t admin = FreePort();
        {
            std::string note;
            auto store = OpenStore(desktop.Home().Path(), note);
            QVERIFY(store);
            serve::ServeOptions options;
            options.listen = "127.0.0.1:" + std::to_string(port);
            options.types = "SOCKS5";
            options.adminListen = "127.0.0.1:" + std::to_string(admin);
            QVERIFY(serve::SaveServeOptions(*store, options));
        }
        AppState saved;
        QVERIFY(saved.doc.Store().AddLoaded(WorkingProxy("HTTP")));
        QVERIFY(saved.doc.Store().AddLoaded(WorkingProxy("SOCKS5")));
        QVERIFY(SaveSettings(desktop.Home() / kSettingsFileName, saved));
        auto app = desktop.Start();
        QVERIFY(app);
        CMainFrame& frame = *app->MainFrame();
        frame.Action(cmd::kServeWorkingProxies)->trigger();
        QVERIFY(frame.Serve()->Serving());
        QLabel* label = frame.findChild<QLabel*>(QStringLiteral("serveLabel"));
        QVERIFY(label);
        QVERIFY2(label->text().contains(QStringLiteral("upstreams 1 in use")),
                 qPrintable(label->text()));
        QCOMPARE(GetFrom(admin, "/health"), std::string("HTTP/1.1 200 OK"));

        QVERIFY(app->State().doc.Store().AddLoaded(WorkingProxy("HTTP")));
        QVERIFY(app->State().doc.Store().AddLoaded(WorkingProxy("SOCKS5")));
        QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(QStringLiteral("upstreams 2 in use")),
                                 5000);
        QTest::qWait(1500);
        QVERIFY2(label->text().contains(QStringLiteral("upstreams 2 in use")),
                 qPrintable(label->text()));
        frame.Action(cmd::kServeWorkingProxies)->trigger();
        QCOMPARE(GetFrom(admin, "/health"), std::string()); // closed with the gateway
    }

    void NothingToServeSaysSo()
    {
        test::DesktopFixture desktop;
        auto app = desktop.Start();
        QVERIFY(app);
        QStringList messages;
        UiTestHooks hooks;
        hooks.message = [&](const QString& text) { messages << text; };
        ScopedUiTestHooks scoped(std::move(hooks));
        QAction* toggle = app->MainFrame()->Action(cmd::kServeWorkingProxies);
        toggle->trigger();
        QVERIFY(!toggle->isChecked());
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].startsWith(QStringLiteral("No working")));
    }

    // The options page keeps the desktop on loopback and stores its choice in the database.
    void OptionsPageStoresTheServeOptions()
    {
        test::DesktopFixture desktop;
        auto app = desktop.Start();
        QVERIFY(app);
        QStringList messages;
        QString listen;
        UiTestHooks hooks;
        hooks.message = [&](const QString& text) { messages << text; };
        hooks.dialog = [&](QDialog& dialog) {
            auto& options = dynamic_cast<OptionsDialog&>(dialog);
            OptionsServePage* page = options.ServePage();
            page->ListenEdit()->setText(listen);
            page->PickBox()->setCurrentText(QStringLiteral("random"));
            dialog.accept();
            return int(QDialog::Accepted);
        };
        ScopedUiTestHooks scoped(std::move(hooks));
        const auto stored = [&] {
            std::string note;
            auto store = OpenStore(desktop.Home().Path(), note);
            return store ? serve::LoadServeOptions(*store) : serve::ServeOptions{};
        };

        listen = QStringLiteral("10.1.2.3:8080");
        app->MainFrame()->OnCommand(cmd::kOptions);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QStringLiteral("loopback")), qPrintable(messages[0]));
        QCOMPARE(stored().listen, serve::ServeOptions{}.listen); // refused, kept

        listen = QStringLiteral("127.0.0.2:18080");
        app->MainFrame()->OnCommand(cmd::kOptions);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(stored().listen, std::string("127.0.0.2:18080"));
        QCOMPARE(stored().pick, std::string("random"));
    }
};

QTEST_MAIN(ServeToggleTest)
#include "ServeToggleTest.moc"
