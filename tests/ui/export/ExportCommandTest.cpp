/*
 * Tests that installing the export command puts an Export item between Import and Exit in the File
 * menu, and that running it writes only the proxies chosen in its dialog. The written file is
 * checked as bytes: the CSV header, quoting of a comma, empty history fields without a history,
 * and a mode of owner read and write only. A second test passes a HistorySnapshot built from a
 * temporary store and finds its numbers in the JSON output. UI test hooks answer the export dialog
 * and the file chooser, so each run proceeds without a person.
 */
#include "ui/export/ExportCommand.h"

#include "core/AppState.h"
#include "history/CheckHistory.h"
#include "history/HistorySnapshot.h"
#include "store/OpenStore.h"
#include "support/TempDir.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>
#include <sys/stat.h>

using namespace tessival;
using namespace tessival::ui;

// Each slot builds its own AppState, window and temporary folder; nothing is shared between them.
class ExportCommandTest final : public QObject {
    Q_OBJECT

private slots:
    void ExportSitsAfterImportAndWritesTheChosenProxies();
    void ExportFillsTheHistoryColumns();
};

void ExportCommandTest::ExportSitsAfterImportAndWritesTheChosenProxies()
{
    AppState state;
    // Two entries of different types; with SOCKS5 chosen in the dialog only the second,
    // 0x05060708, is exported, written as 5.6.7.8.
    for (const auto& [type, address] :
         {std::pair{"HTTP", 0x01020304u}, std::pair{"SOCKS5", 0x05060708u}}) {
        ProxyServer entry;
        entry.type = type;
        entry.address = address;
        entry.port = 1080;
        entry.user = "u";
        // The comma in the password forces the CSV writer to quote the field, as "p,w" in the
        // expected text.
        entry.password = "p,w";
        state.doc.Store().AddNew(entry);
    }
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Import..."));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    // Installed after Import and Exit exist, so the new item must be placed between them rather
    // than appended.
    InstallExportCommand(window, state);
    const auto actions = file->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[1]->text(), QStringLiteral("&Export..."));
    QCOMPARE(actions[2], exit);

    test::TempDir dir;
    const QString path = QString::fromStdString((dir / "out.csv").string());
    QString offered;
    // The third slot answers the export dialog and the fourth the file chooser; the chooser
    // returns the path only when asked for a place to save, so an open request would get an empty
    // name.
    ScopedUiTestHooks hooks({{},
                             {},
                             [](QDialog& dialog) {
                                 const auto boxes = dialog.findChildren<QComboBox*>();
                                 boxes[0]->setCurrentIndex(1); // CSV
                                 // The third combo box limits the export to one proxy type.
                                 boxes[2]->setCurrentText(QStringLiteral("SOCKS5"));
                                 return int(QDialog::Accepted);
                             },
                             [&](const QString& filter, bool forSaving) {
                                 offered = filter;
                                 return forSaving ? path : QString();
                             },
                             {}});
    actions[1]->trigger();
    // The filter offered to the chooser follows the format picked in the dialog.
    QCOMPARE(offered, QStringLiteral("CSV Files (*.csv)"));
    QCOMPARE(tessival::ui::StatusNote(&window),
             QStringLiteral("Exported 1 proxy server to out.csv"));
    // Without a history the ticked column is 0, status is not-checked and every history column is
    // empty.
    QCOMPARE(QString::fromStdString(dir.Read("out.csv")),
             QStringLiteral("ticked,type,address,port,user,password,time,status,remark,"
                            "reason,anonymity,exit_address,country,last_checked,"
                            "checks,success_rate,median_time,last_working,consecutive_failures\n"
                            "0,SOCKS5,5.6.7.8,1080,u,\"p,w\",,not-checked,,,,,,,,,,,\n"));
    struct stat info {};
    QCOMPARE(stat((dir / "out.csv").c_str(), &info), 0);
    // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
    // others.
    QCOMPARE(info.st_mode & 0777, 0600u);
}

// The history the list shows goes into the file, as the command line's export writes it.
void ExportCommandTest::ExportFillsTheHistoryColumns()
{
    test::TempDir dir;
    AppState state;
    ProxyServer checked;
    checked.type = "HTTP";
    checked.address = 0x7F000001;
    checked.port = 3128;
    ProxyServer unchecked = checked;
    unchecked.port = 8080;
    QVERIFY(state.doc.Store().AddNew(checked));
    QVERIFY(state.doc.Store().AddNew(unchecked));
    std::string note;
    auto store = OpenStore(dir.Path(), note);
    QVERIFY(store && CreateHistoryTables(*store));
    // Two checks of the 3128 entry, one working in 0.5 s and one refused; the 8080 entry has none.
    const HistoryBatch batch = {
        {checked, {1'700'000'000, ProxyStatus::Working, 0.5, "", "elite", "", 0}},
        {checked, {1'700'003'600, ProxyStatus::NotConnected, 0, "refused", "", "", 1}}};
    // The last argument is the time of appending, here the same as the latest check.
    QVERIFY(AppendHistory(*store, batch, HistoryOptions{}, 1'700'003'600));
    const HistorySnapshot history =
        HistorySnapshot::Read(std::shared_ptr<StoreDatabase>(std::move(store)));

    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Import..."));
    // The third argument is left null; only the history snapshot is given.
    InstallExportCommand(window, state, nullptr, &history);
    const QString path = QString::fromStdString((dir / "out.json").string());
    ScopedUiTestHooks hooks(
        {{},
         {},
         [](QDialog& dialog) {
             dialog.findChildren<QComboBox*>()[0]->setCurrentIndex(2); // JSON
             return int(QDialog::Accepted);
         },
         [&](const QString&, bool forSaving) { return forSaving ? path : QString(); },
         {}});
    // Export is the File menu's second action, placed after Import.
    window.menuBar()->actions()[0]->menu()->actions()[1]->trigger();
    const QString text = QString::fromStdString(dir.Read("out.json"));
    // Two checks with one working give a rate of 0.500; the median comes from the one working
    // time, 0.5 s; last_working is 1'700'000'000 written in UTC; the refusal after it makes one
    // consecutive failure.
    QVERIFY2(text.contains(QStringLiteral("\"checks\": 2, \"success_rate\": 0.500, "
                                          "\"median_time\": 0.500, \"last_working\": "
                                          "\"2023-11-14T22:13:20Z\", \"consecutive_failures\": 1")),
             qPrintable(text));
    // The entry never checked has zero checks and a null rate rather than 0.
    QVERIFY2(text.contains(QStringLiteral("\"checks\": 0, \"success_rate\": null")),
             qPrintable(text));
}

QTEST_MAIN(ExportCommandTest)
#include "ExportCommandTest.moc"
