// The download and scan bars' lists: models, dialogs and their messages, commands, menus.
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/ListFiles.h"
#include "store/OpenStore.h"
#include "store/SourceHealth.h"
#include "support/TempDir.h"
#include "ui/bars/BarCommands.h"
#include "ui/bars/DownloadList.h"
#include "ui/bars/ScanList.h"
#include "ui/bars/ScanTaskDialog.h"
#include "ui/bars/ScanTaskModel.h"
#include "ui/bars/WebResourceDialog.h"
#include "ui/bars/WebResourceModel.h"
#include "ui/widgets/ColumnMenu.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/UiHooks.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <functional>

using namespace tessival;
using namespace tessival::ui;
using tessival::test::SelectRows;

namespace {

// Answers every modal step of one test: dialogs through `fill`, messages and file names
// recorded or given.
struct Answers {
    QStringList messages;
    QStringList questions; // answered Yes
    QStringList dialogTitles;
    std::function<void(QDialog&)> fill;
    QString fileName;

    UiTestHooks Hooks()
    {
        UiTestHooks hooks;
        hooks.message = [this](const QString& text) { messages << text; };
        hooks.dialog = [this](QDialog& dialog) {
            dialogTitles << dialog.windowTitle();
            if (!fill)
                return int(QDialog::Rejected);
            fill(dialog);
            return dialog.result();
        };
        hooks.file = [this](const QString&, bool) { return fileName; };
        hooks.question = [this](const QString& text) {
            questions << text;
            return true;
        };
        return hooks;
    }
};

void FillWeb(QDialog& dialog, const QString& name, const QString& url, const QString& remark)
{
    auto& web = dynamic_cast<WebResourceDialog&>(dialog);
    web.NameEdit()->setText(name);
    web.UrlEdit()->setText(url);
    web.RemarkEdit()->setText(remark);
    web.accept();
}

void FillScan(QDialog& dialog, const QString& type, std::uint32_t start, std::uint32_t end,
              const QString& port)
{
    auto& scan = dynamic_cast<ScanTaskDialog&>(dialog);
    scan.TypeBox()->setCurrentText(type);
    scan.StartEdit()->SetAddress(start);
    scan.EndEdit()->SetAddress(end);
    scan.PortEdit()->setText(port);
    scan.accept();
}

QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-")
                                        : QString(action->text()).remove(QLatin1Char('&')));
    return texts;
}

QList<int> MenuIds(QMenu* menu)
{
    QList<int> ids;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            ids << action->data().toInt();
    return ids;
}

} // namespace

class BarListsTest : public QObject {
    Q_OBJECT

private slots:
    void webModelFollowsTheListThroughEveryChange();
    void addAndEditWebResourceRefuseAsTheListSays();
    void webDialogTrimsTheUrlInItsField();
    void scanDialogKeepsItselfOpenOnABadPort();
    void addAndEditScanTaskRefuseAsTheListSays();
    void deleteKeyDeletesEverySelectedRow();
    void contextMenusListTheCommandsWithSeparators();
    void keyboardMenuOpensAThirdIntoTheFirstSelectedRow();
    void fileCommandsSaveReloadAndAppend();
    void columnWidthsComeFromAndGoBackToTheSettings();
    void doubleClickEditsAndForeignIdsAreRefused();
    void sourcesShowTheirHealthAndComeBackWhenEnabled();
    void wellKnownSourcesAreAddedOnce();
};

void BarListsTest::webModelFollowsTheListThroughEveryChange()
{
    AppState state;
    WebResourceModel model(state.webResources);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!state.webResources.Add({"a", "http://a/", ""}));
    QVERIFY(!state.webResources.Add({"b", "http://b/", "r"}));
    QVERIFY(!state.webResources.Add({"c", "http://c/", ""}));
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!state.webResources.Edit(1, {"B", "http://b2/", "rr"}));
    QCOMPARE(model.index(1, WebResourceModel::WebUrl).data().toString(),
             QStringLiteral("http://b2/"));
    QCOMPARE(model.index(1, WebResourceModel::Remark).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
    QVERIFY(model.RemoveListRow(1));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, WebResourceModel::WebPage).data().toString(), QStringLiteral("c"));
    QVERIFY(!model.RemoveListRow(2));
    // A removal the model did not make itself (the list changed behind it) is caught up too.
    state.webResources.RemoveAt(0);
    QCOMPARE(model.rowCount(), 1);
    state.webResources.RemoveAll();
    QCOMPARE(model.rowCount(), 0);

    ScanTaskModel scanModel(state.scanTasks);
    QAbstractItemModelTester scanTester(&scanModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!state.scanTasks.Add({"SOCKS5", 0x0A000001, 0x0A0000FF, 1080, "lab"}));
    QCOMPARE(scanModel.rowCount(), 1);
    const QStringList expected{"SOCKS5", "10.0.0.1", "10.0.0.255", "1080", "lab"};
    for (int column = 0; column < ScanTaskModel::ColumnCount; ++column)
        QCOMPARE(scanModel.index(0, column).data().toString(), expected[column]);
    QCOMPARE(scanModel.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Start IP"));
}

void BarListsTest::addAndEditWebResourceRefuseAsTheListSays()
{
    AppState state;
    DownloadList list(state);
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());

    answers.fill = [](QDialog& d) { FillWeb(d, "Page", "  http://x/list  ", "note"); };
    list.AddWebResource();
    QCOMPARE(answers.dialogTitles.last(), QStringLiteral("Add Web Resource"));
    QCOMPARE(state.webResources.Count(), 1u);
    QCOMPARE(state.webResources.At(0), (WebResource{"Page", "http://x/list", "note"}));

    struct Case {
        const char* url;
        const char* message;
    };
    const Case refusals[] = {
        {"   ", "Web URL couln't be empty!"},
        {"http://x/list", "Add Web Resource Error!\nPlease Check if the Web URL has existed!"},
    };
    for (const Case& c : refusals) {
        answers.messages.clear();
        answers.fill = [&](QDialog& d) { FillWeb(d, "n", c.url, ""); };
        list.AddWebResource();
        QCOMPARE(answers.messages, QStringList{QString::fromUtf8(c.message)});
        QCOMPARE(state.webResources.Count(), 1u);
    }
    // Letter case makes another URL.
    answers.fill = [](QDialog& d) { FillWeb(d, "n", "HTTP://X/LIST", ""); };
    list.AddWebResource();
    QCOMPARE(state.webResources.Count(), 2u);

    // Edit: nothing selected does nothing; the same URL in its own row is fine; another row's
    // URL is refused and the row keeps its values.
    answers.dialogTitles.clear();
    list.EditWebResource();
    QVERIFY(answers.dialogTitles.isEmpty());
    SelectRows(list, {1});
    answers.fill = [](QDialog& d) {
        QCOMPARE(dynamic_cast<WebResourceDialog&>(d).UrlEdit()->text(),
                 QStringLiteral("HTTP://X/LIST"));
        FillWeb(d, "renamed", "HTTP://X/LIST", "r");
    };
    list.EditWebResource();
    QCOMPARE(answers.dialogTitles.last(), QStringLiteral("Edit Web Resource"));
    QCOMPARE(state.webResources.At(1).name, std::string("renamed"));
    answers.messages.clear();
    answers.fill = [](QDialog& d) { FillWeb(d, "x", "http://x/list", ""); };
    list.EditWebResource();
    QCOMPARE(answers.messages,
             QStringList{"Edit Web Resource Error!\nPlease Check if the Web URL has existed!"});
    QCOMPARE(state.webResources.At(1).url, std::string("HTTP://X/LIST"));
}

void BarListsTest::webDialogTrimsTheUrlInItsField()
{
    WebResourceDialog dialog;
    QCOMPARE(dialog.NameEdit()->maxLength(), 50);
    QCOMPARE(dialog.UrlEdit()->maxLength(), 500);
    QCOMPARE(dialog.RemarkEdit()->maxLength(), 1000);
    dialog.UrlEdit()->setText("\t http://a/b \t");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.UrlEdit()->text(), QStringLiteral("http://a/b"));
}

void BarListsTest::scanDialogKeepsItselfOpenOnABadPort()
{
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());
    struct Case {
        const char* port;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"abc", "Please enter a positive integer."},
        {"", "Please enter a positive integer."},
        {"0", "Please enter an integer between 1 and 65535."},
        {"65536", "Please enter an integer between 1 and 65535."},
        {"65535", nullptr},
    };
    for (const Case& c : cases) {
        ScanTaskDialog dialog;
        dialog.SetValues({});
        answers.messages.clear();
        FillScan(dialog, "FTP", 0x7F000001, 0x7F000002, c.port);
        if (c.message) {
            QCOMPARE(answers.messages, QStringList{c.message});
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        } else {
            QVERIFY(answers.messages.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.Values().port, 65535u);
            QCOMPARE(dialog.Values().type, std::string("FTP"));
            QCOMPARE(dialog.Values().end, 0x7F000002u);
        }
    }
    // The type chooser lists the five types in order; a foreign type from a file stays shown.
    ScanTaskDialog dialog;
    QStringList types;
    for (int i = 0; i < dialog.TypeBox()->count(); ++i)
        types << dialog.TypeBox()->itemText(i);
    QCOMPARE(types, (QStringList{"HTTP", "HTTPS", "FTP", "SOCKS4", "SOCKS5"}));
    dialog.SetValues({"GOPHER", 1, 2, 70, ""});
    QCOMPARE(dialog.TypeBox()->currentText(), QStringLiteral("GOPHER"));

    // The port field takes digits only from the keyboard.
    dialog.PortEdit()->clear();
    QTest::keyClicks(dialog.PortEdit(), "8a0-8");
    QCOMPARE(dialog.PortEdit()->text(), QStringLiteral("808"));
}

void BarListsTest::addAndEditScanTaskRefuseAsTheListSays()
{
    AppState state;
    ScanList list(state);
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());

    // The add dialog opens with HTTP, 0.0.0.0 twice and port 8080.
    answers.fill = [](QDialog& d) {
        auto& scan = dynamic_cast<ScanTaskDialog&>(d);
        QCOMPARE(scan.TypeBox()->currentText(), QStringLiteral("HTTP"));
        QCOMPARE(scan.PortEdit()->text(), QStringLiteral("8080"));
        QCOMPARE(scan.StartEdit()->Address(), 0u);
        scan.accept();
    };
    list.AddScanTask();
    QCOMPARE(answers.messages, QStringList{"IP Address couln't be 0!"});
    QCOMPARE(state.scanTasks.Count(), 0u);

    answers.messages.clear();
    answers.fill = [](QDialog& d) { FillScan(d, "HTTP", 0x0A000002, 0x0A000001, "80"); };
    list.AddScanTask();
    QCOMPARE(answers.messages, QStringList{"Start IP couln't more than End IP!"});

    answers.messages.clear();
    answers.fill = [](QDialog& d) { FillScan(d, "SOCKS4", 0x0A000001, 0x0A000001, "1080"); };
    list.AddScanTask();
    QVERIFY(answers.messages.isEmpty());
    QCOMPARE(state.scanTasks.At(0), (ScanTask{"SOCKS4", "10.0.0.1", "10.0.0.1", "1080", ""}));

    // Edit reads the row back into the dialog and writes all five columns.
    SelectRows(list, {0});
    answers.fill = [](QDialog& d) {
        auto& scan = dynamic_cast<ScanTaskDialog&>(d);
        QCOMPARE(scan.TypeBox()->currentText(), QStringLiteral("SOCKS4"));
        QCOMPARE(scan.StartEdit()->Address(), 0x0A000001u);
        QCOMPARE(scan.PortEdit()->text(), QStringLiteral("1080"));
        FillScan(d, "HTTPS", 0x0A000001, 0x0A000010, "443");
    };
    list.EditScanTask();
    QCOMPARE(answers.dialogTitles.last(), QStringLiteral("Edit Scan Task"));
    QCOMPARE(state.scanTasks.At(0), (ScanTask{"HTTPS", "10.0.0.1", "10.0.0.16", "443", ""}));
    answers.fill = [](QDialog& d) { FillScan(d, "HTTPS", 0, 0x0A000010, "443"); };
    list.EditScanTask();
    QCOMPARE(answers.messages.last(), QStringLiteral("IP Address couln't be 0!"));
    QCOMPARE(state.scanTasks.At(0).startIp, std::string("10.0.0.1"));
}

void BarListsTest::deleteKeyDeletesEverySelectedRow()
{
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());
    AppState state;
    for (const char* url : {"http://1/", "http://2/", "http://3/", "http://4/"})
        QVERIFY(!state.webResources.Add({"", url, ""}));
    DownloadList list(state);
    QAbstractItemModelTester tester(list.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    SelectRows(list, {0, 2});
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(state.webResources.Count(), 2u);
    QCOMPARE(state.webResources.At(0).url, std::string("http://2/"));
    QCOMPARE(state.webResources.At(1).url, std::string("http://4/"));

    for (int i = 0; i < 3; ++i)
        QVERIFY(!state.scanTasks.Add({"HTTP", 1, 2 + static_cast<std::uint32_t>(i), 80, ""}));
    ScanList scans(state);
    SelectRows(scans, {0, 1, 2});
    QVERIFY(scans.OnCommand(cmd::kListDeleteScanTask));
    QCOMPARE(state.scanTasks.Count(), 0u);
    QCOMPARE(answers.questions, QStringList({"Delete the 2 selected web resources?",
                                             "Delete the 3 selected scan tasks?"}));
}

void BarListsTest::contextMenusListTheCommandsWithSeparators()
{
    AppState state;
    DownloadList downloads(state);
    // The menus are children of their lists, which delete them.
    QMenu* menu = downloads.CreateContextMenu();
    QCOMPARE(menu->title(), QStringLiteral("Download List"));
    QCOMPARE(MenuTexts(menu),
             (QStringList{"Save Web Resources", "Reload Web Resources", "Append Web Resources", "-",
                          "Add Web Resource", "Edit Web Resource", "Delete Web Resources", "-",
                          "Download Proxy Servers", "-", "Enable Web Resources"}));
    QCOMPARE(MenuIds(menu), (QList<int>{32779, 32777, 32778, 32780, 32781, 32782, 32819,
                                        cmd::kListEnableSources}));

    ScanList scans(state);
    menu = scans.CreateContextMenu();
    QCOMPARE(menu->title(), QStringLiteral("Scan List"));
    QCOMPARE(MenuTexts(menu),
             (QStringList{"Save Scan Tasks", "Reload Scan Tasks", "Append Scan Tasks", "-",
                          "Add Scan Task", "Edit Scan Task", "Delete Scan Tasks", "-",
                          "Scan Proxy Servers"}));
    QCOMPARE(MenuIds(menu), (QList<int>{32783, 32784, 32785, 32786, 32787, 32788, 32829}));
}

void BarListsTest::keyboardMenuOpensAThirdIntoTheFirstSelectedRow()
{
    AppState state;
    for (const char* url : {"http://1/", "http://2/", "http://3/"})
        QVERIFY(!state.webResources.Add({"", url, ""}));
    DownloadList list(state);
    list.resize(600, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QCOMPARE(list.KeyboardMenuPosition(), list.mapToGlobal(QPoint(600 / 3, 300 / 3)));
    SelectRows(list, {2, 1});
    const QRect label = list.visualRect(list.model()->index(1, 0));
    QCOMPARE(list.KeyboardMenuPosition(),
             list.viewport()->mapToGlobal(label.topLeft() +
                                          QPoint(label.width() / 3, label.height() / 3)));

    // The menu key opens "Download List" without blocking.
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(), list.KeyboardMenuPosition());
    QCoreApplication::sendEvent(list.viewport(), &keyboard);
    QMenu* shown = list.findChild<QMenu*>();
    QVERIFY(shown);
    QTRY_VERIFY_WITH_TIMEOUT(shown->isVisible(), 2000);
    QCOMPARE(shown->title(), QStringLiteral("Download List"));
    shown->close();
}

void BarListsTest::fileCommandsSaveReloadAndAppend()
{
    test::TempDir dir;
    AppState state;
    QVERIFY(!state.webResources.Add({"one", "http://1/", "a b"}));
    QVERIFY(!state.webResources.Add({"", "http://2/", ""}));
    DownloadList list(state);
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());

    answers.fileName = QString::fromStdString((dir / "web.pdw").string());
    list.SaveWebResources();
    QCOMPARE(QByteArray::fromStdString(dir.Read("web.pdw")),
             QByteArray("2\r\n3 one 9 http://1/ 3 a b\r\n0 9 http://2/ 0\r\n"));

    // Append skips the URLs already listed; reload replaces.
    dir.Write("more.pdw", "2\r\n0 9 http://2/ 0\r\n1 x 9 http://3/ 0\r\n");
    answers.fileName = QString::fromStdString((dir / "more.pdw").string());
    list.AppendWebResources();
    QCOMPARE(state.webResources.Count(), 3u);
    QCOMPARE(state.webResources.At(2).url, std::string("http://3/"));
    list.ReloadWebResources();
    QCOMPARE(state.webResources.Count(), 2u);
    QCOMPARE(list.model()->rowCount(), 2);

    // A cancelled dialog changes nothing.
    answers.fileName.clear();
    list.ReloadWebResources();
    QCOMPARE(state.webResources.Count(), 2u);

    // Scan tasks: two identical records give two rows.
    ScanList scans(state);
    dir.Write("t.psc", "2\r\n4 HTTP 8 10.0.0.1 10 10.0.0.255 4 8080 0\r\n"
                       "4 HTTP 8 10.0.0.1 10 10.0.0.255 4 8080 0\r\n");
    answers.fileName = QString::fromStdString((dir / "t.psc").string());
    scans.AppendScanTasks();
    QCOMPARE(scans.model()->rowCount(), 2);
    answers.fileName = QString::fromStdString((dir / "out.psc").string());
    scans.SaveScanTasks();
    QCOMPARE(dir.Read("out.psc"), dir.Read("t.psc"));
}

void BarListsTest::columnWidthsComeFromAndGoBackToTheSettings()
{
    AppState state;
    state.columnWidths.scanTasks = {70, 120, 121, 60, 300};
    ScanList scans(state);
    QCOMPARE(scans.columnWidth(2), 121);
    QCOMPARE(scans.model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Remark"));
    scans.horizontalHeader()->resizeSection(3, 99);
    QCOMPARE(state.columnWidths.scanTasks[3], 99);

    DownloadList downloads(state);
    QCOMPARE(downloads.columnWidth(0), 188);
    QCOMPARE(downloads.columnWidth(1), 388);
    QCOMPARE(downloads.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(downloads.selectionMode(), QAbstractItemView::ExtendedSelection);
}

void BarListsTest::doubleClickEditsAndForeignIdsAreRefused()
{
    AppState state;
    QVERIFY(!state.webResources.Add({"w", "http://w/", ""}));
    DownloadList list(state);
    list.resize(600, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());
    const QRect cell = list.visualRect(list.model()->index(0, 1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(answers.dialogTitles.contains(QStringLiteral("Edit Web Resource")));

    // The Tool menu's forwarded ids reach the add command; ids of other controls do not.
    answers.dialogTitles.clear();
    QVERIFY(list.OnCommand(cmd::kListAddWebResource));
    QCOMPARE(answers.dialogTitles, QStringList{"Add Web Resource"});
    QVERIFY(!list.OnCommand(cmd::kAddWebResource));
    QVERIFY(!list.OnCommand(cmd::kListAddScanTask));
    // Without a progress window the run command starts nothing.
    QVERIFY(list.OnCommand(cmd::kListDownload));
}

QTEST_MAIN(BarListsTest)
void BarListsTest::sourcesShowTheirHealthAndComeBackWhenEnabled()
{
    const tessival::test::TempDir home;
    {
        std::string note;
        const auto store = OpenStore(home.Path(), note);
        QVERIFY2(store, note.c_str());
        QVERIFY(WriteSourceHealth(
            *store,
            {{"http://1/", SourceHealth{1, "HTTP status 200", 12, 3, 25, 0, false}},
             {"http://2/", SourceHealth{1, "HTTP status 404", 0, 0, std::nullopt, 3, true}}}));
    }
    AppState state;
    for (const char* url : {"http://1/", "http://2/", "http://3/"})
        QVERIFY(!state.webResources.Add({"", url, ""}));
    DownloadList list(state);
    list.SetDataFolder(home.Path());
    QAbstractItemModelTester tester(list.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto cell = [&](int row, int column) {
        return list.Model()->index(row, column).data().toString();
    };
    QCOMPARE(cell(0, WebResourceModel::Found), QStringLiteral("12"));
    QCOMPARE(cell(0, WebResourceModel::New), QStringLiteral("3"));
    QCOMPARE(cell(0, WebResourceModel::Working), QStringLiteral("25%"));
    QCOMPARE(cell(0, WebResourceModel::LastOutcome), QStringLiteral("HTTP status 200"));
    QCOMPARE(cell(1, WebResourceModel::LastOutcome), QStringLiteral("disabled; HTTP status 404"));
    QCOMPARE(cell(2, WebResourceModel::Found), QString()); // never downloaded

    // The header's menu can hide each health column.
    auto* columns = list.horizontalHeader()->findChild<ColumnMenu*>();
    QVERIFY(columns);
    const QStringList ticks = MenuTexts(columns->CreateMenu());
    for (const char* heading : {"Found", "New", "Working", "Last Outcome"})
        QVERIFY2(ticks.contains(QString::fromLatin1(heading)), heading);

    // The context menu's command needs a selection and enables what is selected.
    SelectRows(list, {1});
    QVERIFY(list.OnCommand(cmd::kListEnableSources));
    QCOMPARE(cell(1, WebResourceModel::LastOutcome), QStringLiteral("HTTP status 404"));
    std::string note;
    const auto store = OpenStore(home.Path(), note);
    QVERIFY(store);
    const auto health = ReadAllSourceHealth(*store);
    QVERIFY(!health.at("http://2/").disabled);
    QCOMPARE(health.at("http://2/").consecutiveFailures, 0u);
    QVERIFY(!health.at("http://1/").disabled);
}

void BarListsTest::wellKnownSourcesAreAddedOnce()
{
    const tessival::test::TempDir dir;
    const auto catalogue = dir.Write("sources.txt", "SOCKS5 http://127.0.0.1:9/s5.txt five\n"
                                                    "HTTP http://127.0.0.1:9/h.txt plain\n");
    AppState state;
    QVERIFY(!state.webResources.Add({"mine", "http://127.0.0.1:9/h.txt", ""}));
    DownloadList list(state);
    list.SetCatalogue(catalogue);
    QVERIFY(list.OnCommand(cmd::kListAddWellKnownSources));
    QVERIFY(list.OnCommand(cmd::kListAddWellKnownSources));
    QCOMPARE(state.webResources.Count(), 2u);
    QCOMPARE(state.webResources.At(0).name, std::string("mine"));
    QCOMPARE(state.webResources.At(1).remark.rfind("@SOCKS5", 0), 0u);

    // Without a catalogue the command says so and adds nothing.
    Answers answers;
    ScopedUiTestHooks hooks(answers.Hooks());
    list.SetCatalogue(dir / "missing.txt");
    QVERIFY(list.OnCommand(cmd::kListAddWellKnownSources));
    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(state.webResources.Count(), 2u);
}

#include "BarListsTest.moc"
