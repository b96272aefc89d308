#include "ui/export/ExportCommand.h"

#include "core/AppState.h"
#include "support/TempDir.h"
#include "ui/UiHooks.h"

#include <QAction>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <sys/stat.h>

using namespace tessival;
using namespace tessival::ui;

class ExportCommandTest final : public QObject {
    Q_OBJECT

private slots:
    void ExportSitsAfterImportAndWritesTheChosenProxies();
};

void ExportCommandTest::ExportSitsAfterImportAndWritesTheChosenProxies()
{
    AppState state;
    for (const auto& [type, address] :
         {std::pair{"HTTP", 0x01020304u}, std::pair{"SOCKS5", 0x05060708u}}) {
        ProxyServer entry;
        entry.type = type;
        entry.address = address;
        entry.port = 1080;
        entry.user = "u";
        entry.password = "p,w";
        state.doc.Proxies().AddNew(entry);
    }
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Import..."));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    InstallExportCommand(window, state);
    const auto actions = file->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[1]->text(), QStringLiteral("&Export..."));
    QCOMPARE(actions[2], exit);

    test::TempDir dir;
    const QString path = QString::fromStdString((dir / "out.csv").string());
    QString offered;
    ScopedUiTestHooks hooks({{},
                             {},
                             [](QDialog& dialog) {
                                 const auto boxes = dialog.findChildren<QComboBox*>();
                                 boxes[0]->setCurrentIndex(1); // CSV
                                 boxes[2]->setCurrentText(QStringLiteral("SOCKS5"));
                                 return int(QDialog::Accepted);
                             },
                             [&](const QString& filter, bool forSaving) {
                                 offered = filter;
                                 return forSaving ? path : QString();
                             },
                             {}});
    actions[1]->trigger();
    QCOMPARE(offered, QStringLiteral("CSV Files (*.csv)"));
    QCOMPARE(QString::fromStdString(dir.Read("out.csv")),
             QStringLiteral("ticked,type,address,port,user,password,time,status,remark,"
                            "reason,anonymity,exit_address,country,last_checked,"
                            "checks,success_rate,median_time,last_working,consecutive_failures\n"
                            "0,SOCKS5,5.6.7.8,1080,u,\"p,w\",,not-checked,,,,,,,,,,,\n"));
    struct stat info {};
    QCOMPARE(stat((dir / "out.csv").c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
}

QTEST_MAIN(ExportCommandTest)
#include "ExportCommandTest.moc"
