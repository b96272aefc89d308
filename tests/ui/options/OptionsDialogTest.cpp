// The options dialog: pages, fields, enabling rules, check resources, and the apply step.
#include "ui/options/OptionsDialog.h"

#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "store/OpenStore.h"
#include "store/RefreshOptions.h"
#include "support/TempDir.h"
#include "ui/options/ApplyOptions.h"
#include "ui/options/CheckResourceDialog.h"
#include "ui/options/CheckResourceModel.h"
#include "ui/options/OptionsCheckPage.h"
#include "ui/options/OptionsCommand.h"
#include "ui/options/OptionsDownloadPage.h"
#include "ui/options/OptionsGeneralPage.h"
#include "ui/options/OptionsScanPage.h"
#include "ui/options/OptionsTrustPage.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/UiHooks.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <functional>

using namespace tessival;
using namespace tessival::ui;
using namespace std::chrono_literals;

namespace {

// A fixed start time, 1000 hours after the clock's epoch, used as "now" by every timer test.
const TimedCheckTime kT0{std::chrono::hours(1000)};

// The apply step's surroundings, recorded.
struct Surroundings {
    // The timer the apply step may start, restart or stop.
    TimedCheckTimer timer;
    // What the context's clock returns; tests move it to simulate time passing between runs.
    TimedCheckTime now = kT0;
    // What the start-at-log-in write reports; set false to make it fail.
    bool writeSucceeds = true;
    // Each start-at-log-in value the apply step asked to write, in order.
    std::vector<bool> writes;
    // Messages from the apply step itself, apart from the message boxes RunDialog collects.
    std::vector<std::string> messages;

    // The callbacks capture this, so the Surroundings must outlive the context; the last member,
    // home, is left empty for RunDialog to fill.
    OptionsApplyContext Context()
    {
        return {timer,
                [this] { return now; },
                [this](bool on) {
                    writes.push_back(on);
                    return writeSucceeds;
                },
                [this](const std::string& text) { messages.push_back(text); },
                {}};
    }
};

using EditDialog = std::function<void(OptionsDialog&)>;
using VerifyState = std::function<void(const AppState&)>;

// What one run of the options command produced.
struct DialogRun {
    QStringList messages;
    bool applied = false; // what the options command answered
    // Stays -1 if no dialog was shown.
    int result = -1;      // the dialog's result
};

// Runs the options command with `edit` acting on the open dialog before OK; `home` holds the
// database of the Trust page.
DialogRun RunDialog(AppState& state, Surroundings& around, const EditDialog& edit,
                    const std::filesystem::path& home = {})
{
    // The dialog hook runs edit, then accepts, so the apply step sees the edited pages as if OK
    // was pressed.
    DialogRun run;
    UiTestHooks hooks;
    // Refusals during apply are shown as message boxes; they are collected in order of appearance.
    hooks.message = [&](const QString& text) { run.messages << text; };
    hooks.dialog = [&](QDialog& dialog) {
        edit(dynamic_cast<OptionsDialog&>(dialog));
        dialog.accept();
        run.result = dialog.result();
        return run.result;
    };
    ScopedUiTestHooks scoped(std::move(hooks));
    OptionsApplyContext context = around.Context();
    context.home = home;
    // No parent window is given.
    run.applied = RunOptionsDialog(nullptr, state, context);
    return run;
}

// Rows whose column 0 holds Qt::Checked, in row order.
std::vector<int> TickedRows(const CheckResourceModel& model)
{
    std::vector<int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            rows.push_back(row);
    return rows;
}

} // namespace

class OptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void pageListSwitchesPagesOnClickAndKeys();
    void enterInAFieldTakesWhatWasTyped();
    void enterAfterARefusedAddressDigitTakesTheMendedAddress();
    void okWithoutChangesKeepsEveryOptionButSecondFractions();
    void ticksEnableTheirFields();
    void aFailingFieldStopsItsPageButNotTheDialog_data();
    void aFailingFieldStopsItsPageButNotTheDialog();
    void ticksStayExclusivePerScheme();
    void resourcesAreAddedEditedAndDeleted();
    void checkGroupNeedsAnActiveResourcePerScheme();
    void downloadAndScanValuesPassTheirAcceptRules_data();
    void downloadAndScanValuesPassTheirAcceptRules();
    void timerFollowsTheGeneralPage();
    void runAtStartupFailureIsReportedAndTheFlagKept();
    void checkThreadsAndTimeoutReachTheSettingsFile();
    void trustPageKeepsItsOptionsInTheDatabase_data();
    void trustPageKeepsItsOptionsInTheDatabase();
    void trustPageWithoutADatabaseSaysWhyAndChangesNothing();
    void trustPageKeepsTheTargetAndTheAuthorities();
    void historyOptionsAreCheckedAndKeptInTheDatabase();
    void downloadBeforeTheTimedCheckIsKeptInTheDatabase();
};

void OptionsDialogTest::pageListSwitchesPagesOnClickAndKeys()
{
    // Built from default options, with no state behind it.
    OptionsDialog dialog(CollectOptions(AppState{}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = dialog.PageList();
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        names << list->item(i)->text();
        QVERIFY(!list->item(i)->icon().isNull());
    }
    // Six pages in this order, each with an icon.
    QCOMPARE(names, (QStringList{"General", "Check", "Download", "Scan", "Trust", "Serve"}));
    QCOMPARE(list->iconSize(), QSize(32, 32));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options - General"));
    QCOMPARE(dialog.ShownPage(), int(OptionsDialog::General));

    // Row 3 is Scan; a click shows it and retitles the dialog.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    QCOMPARE(dialog.ShownPage(), int(OptionsDialog::Scan));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options - Scan"));

    // The arrow keys switch pages as a click does.
    list->setFocus();
    // Up from Scan reaches row 2, Download.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(dialog.ShownPage(), int(OptionsDialog::Download));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options - Download"));
}

// Enter in a number box is OK with what the box holds, after a mended value too.
void OptionsDialogTest::enterInAFieldTakesWhatWasTyped()
{
    AppState state;
    // The timed check is on, so the interval field is enabled and takes keys.
    state.general.timedCheckOn = 1;
    state.general.timedCheckIntervalMinutes = 180;
    OptionsDialog dialog(CollectOptions(state));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    SpinNumberEdit* interval = dialog.GeneralPage()->IntervalEdit();
    interval->setFocus();
    // Selecting all first makes the first key replace 180 instead of appending to it.
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("5"));
    QTest::keyClick(interval, Qt::Key_Backspace);
    // After "5" and a backspace the field holds 45.
    QTest::keyClicks(interval, QStringLiteral("45"));
    // Return in the field accepts the whole dialog.
    QTest::keyClick(interval, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Result().general.timedCheckIntervalMinutes, 45u);
}

// An address part that refused a digit, then mended, is taken by Enter as it reads.
void OptionsDialogTest::enterAfterARefusedAddressDigitTakesTheMendedAddress()
{
    AppState state;
    DownloadOptions download = state.webResources.GetDownloadOptions();
    // The proxy tick enables the address field.
    download.useProxy = 1;
    state.webResources.SetDownloadOptions(download);
    OptionsDialog dialog(CollectOptions(state));
    dialog.ShowPage(OptionsDialog::Download);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    Ipv4Edit* address = dialog.DownloadPage()->ProxyAddressEdit();
    // Counts each digit the address field refuses.
    QSignalSpy refused(address, &Ipv4Edit::InputRefused);
    address->Part(0)->setFocus();
    address->Part(0)->selectAll();
    // Keys go where the focus is, as a user's do.
    const auto type = [](const QString& keys) {
        for (const QChar key : keys)
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
    };
    type(QStringLiteral("300")); // the last 0 would make 300: refused
    QCOMPARE(refused.count(), 1);
    // After the refusal the part holds "30"; two backspaces empty it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    // The dots move on to the next part, which is why keys are sent to the focus widget.
    type(QStringLiteral("127.0.0.1"));
    QCOMPARE(address->Text(), QStringLiteral("127.0.0.1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // 0x7F000001 is 127.0.0.1.
    QCOMPARE(dialog.Result().download.proxyAddress, 0x7F000001u);
}

void OptionsDialogTest::okWithoutChangesKeepsEveryOptionButSecondFractions()
{
    AppState state;
    state.general.timedCheckOn = 1;
    state.general.timedCheckIntervalMinutes = 30;
    state.general.runAtStartup = 1;
    CheckOptions check = state.doc.GetCheckOptions();
    // Shown in whole seconds as 45 and taken back as 45000: the half second is lost.
    check.checkTimeoutMs = 45500;
    check.bestCount = 7;
    state.doc.SetCheckOptions(check, state.doc.ActiveChecks());
    DownloadOptions download = state.webResources.GetDownloadOptions();
    // 7999 ms is shown as 7, cut down rather than rounded, and comes back as 7000.
    download.connectTimeoutMs = 7999;
    download.proxyAddress = 0x7F000005;
    download.defaultProxyType = "SOCKS5";
    state.webResources.SetDownloadOptions(download);
    const OptionsValues before = CollectOptions(state);
    const ActiveCheckSet activeBefore = state.doc.ActiveChecks();

    Surroundings around;
    // A 30-minute period begins at kT0, and the dialog runs ten minutes into it.
    around.timer.Start(30, kT0);
    around.now = kT0 + 10min;
    const DialogRun run = RunDialog(state, around, [](OptionsDialog& dialog) {
        QCOMPARE(dialog.CheckPage()->CheckTimeoutEdit()->text(), QStringLiteral("45"));
        QCOMPARE(dialog.DownloadPage()->ConnectTimeoutEdit()->text(), QStringLiteral("7"));
        QCOMPARE(dialog.DownloadPage()->DefaultTypeBox()->currentText(), QStringLiteral("SOCKS5"));
        QCOMPARE(dialog.DownloadPage()->ProxyAddressEdit()->Address(), 0x7F000005u);
        QCOMPARE(dialog.GeneralPage()->IntervalEdit()->text(), QStringLiteral("30"));
    });
    QVERIFY(run.messages.isEmpty());
    // The second fractions are the only difference; every other option compares equal to what was
    // collected before.
    QCOMPARE(state.doc.GetCheckOptions().checkTimeoutMs, 45000u);
    QCOMPARE(state.webResources.GetDownloadOptions().connectTimeoutMs, 7000u);
    check.checkTimeoutMs = 45000;
    QCOMPARE(state.doc.GetCheckOptions(), check);
    download.connectTimeoutMs = 7000;
    QCOMPARE(state.webResources.GetDownloadOptions(), download);
    QCOMPARE(state.scanTasks.GetScanOptions(), before.scan);
    QCOMPARE(state.general, before.general);
    QCOMPARE(state.checkResources.size(), before.checkResources.size());
    QVERIFY(state.doc.ActiveChecks() == activeBefore);
    // Start at log-in did not change, so it was not written.
    QVERIFY(around.writes.empty());
    // Not restarted: the period begun at kT0 still falls due 30 minutes after it.
    QVERIFY(around.timer.Due(kT0 + 30min));
}

void OptionsDialogTest::ticksEnableTheirFields()
{
    AppState state;
    OptionsDialog dialog(CollectOptions(state));
    // A tick box and the fields it enables.
    struct Rule {
        QCheckBox* box;
        std::vector<QWidget*> fields;
    };
    const Rule rules[] = {
        {dialog.GeneralPage()->TimedCheckBox(),
         {dialog.GeneralPage()->ProxyFilterBox(), dialog.GeneralPage()->IntervalEdit()}},
        {dialog.DownloadPage()->UseProxyBox(),
         {dialog.DownloadPage()->ProxyAddressEdit(), dialog.DownloadPage()->ProxyPortEdit()}},
        {dialog.CheckPage()->AutoSelectBox(), {dialog.CheckPage()->BestCountEdit()}},
    };
    for (const Rule& rule : rules) {
        // All three boxes start unticked with their fields disabled.
        QVERIFY(!rule.box->isChecked());
        for (QWidget* field : rule.fields)
            QVERIFY(!field->isEnabled());
        rule.box->click();
        for (QWidget* field : rule.fields)
            QVERIFY(field->isEnabled());
        rule.box->click();
        for (QWidget* field : rule.fields)
            QVERIFY(!field->isEnabled());
    }
    // The spin buttons stay within their range; typing does not.
    SpinNumberEdit* interval = dialog.GeneralPage()->IntervalEdit();
    // 10 is the lowest value and 99999 the highest; a step past either end leaves the value.
    interval->SetValue(10);
    interval->stepBy(-1);
    QCOMPARE(interval->text(), QStringLiteral("10"));
    interval->SetValue(99999);
    interval->stepBy(1);
    QCOMPARE(interval->text(), QStringLiteral("99999"));
    // SetText does not clamp; 5 stays and is refused only at apply.
    interval->SetText("5");
    QCOMPARE(interval->text(), QStringLiteral("5"));
}

void OptionsDialogTest::aFailingFieldStopsItsPageButNotTheDialog_data()
{
    QTest::addColumn<EditDialog>("edit");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<VerifyState>("verify");

    // Interval 5 is refused, so the default 180 stays, and the minimize tick after it on the page
    // is not taken either.
    QTest::newRow("interval 5: in force stays, later general fields too")
        << EditDialog([](OptionsDialog& d) {
               d.GeneralPage()->IntervalEdit()->SetText("5");
               d.GeneralPage()->MinimizeBox()->setChecked(true);
           })
        << QStringList{"Please enter an integer between 10 and 99999."}
        << VerifyState([](const AppState& s) {
               QCOMPARE(s.general.timedCheckIntervalMinutes, 180u);
               QCOMPARE(s.general.minimizeAtStart, 0);
           });
    // 100000 gives the range message and yet is stored.
    QTest::newRow("interval over the range is carried")
        << EditDialog([](OptionsDialog& d) { d.GeneralPage()->IntervalEdit()->SetText("100000"); })
        << QStringList{"Please enter an integer between 10 and 99999."}
        << VerifyState(
               [](const AppState& s) { QCOMPARE(s.general.timedCheckIntervalMinutes, 100000u); });
    // The auto-delete tick before threads is taken; the default 30 threads and the 45000 ms
    // timeout after it stay; the Scan page still takes 40.
    QTest::newRow("threads not a number: earlier check fields taken, later kept")
        << EditDialog([](OptionsDialog& d) {
               d.CheckPage()->AutoDeleteBox()->setChecked(true);
               d.CheckPage()->ThreadsEdit()->SetText("many");
               d.CheckPage()->CheckTimeoutEdit()->SetValue(99);
               d.ScanPage()->ThreadsEdit()->SetValue(40);
           })
        << QStringList{"Please enter a positive integer."} << VerifyState([](const AppState& s) {
               const CheckOptions check = s.doc.GetCheckOptions();
               QCOMPARE(check.autoDeleteNotWorking, 1);
               QCOMPARE(check.threads, 30u);
               QCOMPARE(check.checkTimeoutMs, 45000u);
               QCOMPARE(s.scanTasks.GetScanOptions().threads, 40u);
           });
    // 20001 is one over the limit the message names; the default 30 stays.
    QTest::newRow("threads beyond the runs' limit: said, not taken")
        << EditDialog([](OptionsDialog& d) { d.CheckPage()->ThreadsEdit()->SetText("20001"); })
        << QStringList{"Please enter an integer between 1 and 20000."}
        << VerifyState([](const AppState& s) { QCOMPARE(s.doc.GetCheckOptions().threads, 30u); });
    // 39 gives the message and is stored, but the auto-select tick is not.
    QTest::newRow("best count 39 carried without limits")
        << EditDialog([](OptionsDialog& d) {
               d.CheckPage()->AutoSelectBox()->click();
               d.CheckPage()->BestCountEdit()->setText("39");
           })
        << QStringList{"Please enter an integer between 1 and 38."}
        << VerifyState([](const AppState& s) {
               QCOMPARE(s.doc.GetCheckOptions().bestCount, 39u);
               QCOMPARE(s.doc.GetCheckOptions().autoSelectBest, 0);
           });
    // The edits are made general, download, check, yet the messages come check, download, general:
    // pages are applied in that order.
    QTest::newRow("one message per page, in the order check, download, general")
        << EditDialog([](OptionsDialog& d) {
               d.GeneralPage()->IntervalEdit()->SetText("");
               d.DownloadPage()->ProxyPortEdit()->setText("0");
               d.CheckPage()->ConnectTimeoutEdit()->SetText("-1");
           })
        << QStringList{"Please enter a positive integer.",
                       "Please enter an integer between 1 and 65535.",
                       "Please enter a positive integer."}
        << VerifyState([](const AppState& s) {
               // The default port 8080 stays.
               QCOMPARE(s.webResources.GetDownloadOptions().proxyPort, 8080);
           });
    // 70000 does not fit in 16 bits, and 8080 stays.
    QTest::newRow("port above 16 bits keeps the old port")
        << EditDialog([](OptionsDialog& d) { d.DownloadPage()->ProxyPortEdit()->setText("70000"); })
        << QStringList{"Please enter an integer between 1 and 65535."}
        << VerifyState([](const AppState& s) {
               QCOMPARE(s.webResources.GetDownloadOptions().proxyPort, 8080);
           });
}

void OptionsDialogTest::aFailingFieldStopsItsPageButNotTheDialog()
{
    QFETCH(EditDialog, edit);
    QFETCH(QStringList, messages);
    QFETCH(VerifyState, verify);
    AppState state;
    Surroundings around;
    const DialogRun run = RunDialog(state, around, edit);
    // The command still reports the dialog applied, whatever its pages refused.
    QVERIFY(run.applied);
    QCOMPARE(run.result, int(QDialog::Accepted));
    QCOMPARE(run.messages, messages);
    verify(state);
}

void OptionsDialogTest::ticksStayExclusivePerScheme()
{
    CheckResourceModel model;
    // The tester checks the model's invariants on every change made below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const CheckResource& resource : DefaultCheckResources())
        model.Append(resource);
    // The defaults leave one row ticked per scheme: 0, 4 and 6.
    QCOMPARE(TickedRows(model), (std::vector<int>{0, 4, 6}));

    // Ticking the second https resource clears the first.
    QVERIFY(model.setData(model.index(5, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(TickedRows(model), (std::vector<int>{0, 5, 6}));
    // The only ticked ftp resource cannot be cleared.
    QVERIFY(model.setData(model.index(6, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(TickedRows(model), (std::vector<int>{0, 5, 6}));
    // "https://" is not within "http://": the http tick is untouched by https changes.
    QVERIFY(model.setData(model.index(4, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(TickedRows(model), (std::vector<int>{0, 4, 6}));

    // While filling, the last active resource of a scheme keeps its tick.
    CheckResourceModel filled;
    // A and B are both http; appending B active clears A, while F and G keep their ticks.
    filled.Append({"http://a/", "A", 1});
    filled.Append({"ftp://f/", "F", 1});
    filled.Append({"http://b/", "B", 1});
    filled.Append({"gopher://g/", "G", 1});
    QCOMPARE(TickedRows(filled), (std::vector<int>{1, 2, 3}));
    // Only column 0 carries a check box.
    QVERIFY(filled.flags(filled.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!filled.flags(filled.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));
}

void OptionsDialogTest::resourcesAreAddedEditedAndDeleted()
{
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"HTTPS://Example.com/A", "https://Example.com/A"},
        {"Ftp://Files/X", "ftp://Files/X"},
        {"hTTp://h/", "http://h/"},
        {"example.com/p", "http://example.com/p"},
        {"ftp:/half", "http://ftp:/half"},
    };
    for (const Case& c : cases)
        QCOMPARE(NormaliseCheckUrl(c.typed), std::string(c.stored));

    OptionsCheckPage page;
    page.Fill(CollectOptions(AppState{}));
    QStringList titles;
    QString url;
    QString verify;
    UiTestHooks hooks;
    hooks.dialog = [&](QDialog& dialog) {
        auto& resource = dynamic_cast<CheckResourceDialog&>(dialog);
        titles << dialog.windowTitle();
        resource.UrlEdit()->setText(url);
        resource.VerifyStringEdit()->setText(verify);
        dialog.accept();
        return dialog.result();
    };
    ScopedUiTestHooks scoped(std::move(hooks));

    // The spaces around the URL are trimmed before it is stored.
    url = "  HTTPS://Example.com/A ";
    verify = "Example";
    page.AddResource();
    QCOMPARE(titles.last(), QStringLiteral("Add Check Resource"));
    CheckResourceModel& model = *page.Resources();
    // Eight defaults plus the new one.
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(model.Resources().back().verifyUrl, std::string("https://Example.com/A"));
    // A new resource is added unticked.
    QCOMPARE(model.Resources().back().active, 0);
    // An empty field adds nothing.
    verify.clear();
    page.AddResource();
    QCOMPARE(model.rowCount(), 9);

    // Edit keeps the tick and normalises the URL.
    page.ResourceView()->selectRow(6);
    url = "FTP://mirror/";
    verify = "Mirror";
    page.EditResource();
    QCOMPARE(titles.last(), QStringLiteral("Edit Check Resource"));
    QCOMPARE(model.Resources()[6].verifyUrl, std::string("ftp://mirror/"));
    QCOMPARE(model.Resources()[6].active, 1);

    // Delete key: every highlighted row goes.
    test::SelectRows(*page.ResourceView(), {1, 2, 3});
    QTest::keyClick(page.ResourceView(), Qt::Key_Delete);
    // Nine rows less three; the old row 4 has moved up to row 1.
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.Resources()[1].verifyUrl, DefaultCheckResources()[4].verifyUrl);
}

void OptionsDialogTest::checkGroupNeedsAnActiveResourcePerScheme()
{
    AppState state;
    Surroundings around;
    const auto before = state.doc.GetCheckOptions();
    // Delete the only ticked ftp resource and change the threads: nothing of the check group.
    DialogRun run = RunDialog(state, around, [](OptionsDialog& d) {
        // Row 6 is the only ticked ftp resource among the defaults.
        d.CheckPage()->ResourceView()->selectRow(6);
        d.CheckPage()->DeleteResources();
        d.CheckPage()->ThreadsEdit()->SetValue(5);
        d.ScanPage()->ThreadsEdit()->SetValue(7);
    });
    QVERIFY(run.messages.isEmpty());
    // The list stays at the eight defaults and the check options are unchanged, while the Scan
    // page is still applied.
    QCOMPARE(state.checkResources.size(), 8u);
    QCOMPARE(state.doc.GetCheckOptions(), before);
    QCOMPARE(state.scanTasks.GetScanOptions().threads, 7u);

    // With a new ftp resource ticked in its place the group is taken, list and all.
    run = RunDialog(state, around, [](OptionsDialog& d) {
        CheckResourceModel& model = *d.CheckPage()->Resources();
        d.CheckPage()->ResourceView()->selectRow(6);
        d.CheckPage()->DeleteResources();
        // Appended unticked, then ticked so ftp has an active resource again.
        model.Append({"ftp://127.0.0.1/x", "X", 0});
        QVERIFY(model.SetTicked(model.rowCount() - 1, true));
        d.CheckPage()->ThreadsEdit()->SetValue(5);
    });
    // One removed and one added: still eight, the new one last.
    QCOMPARE(state.checkResources.size(), 8u);
    QCOMPARE(state.checkResources.back().verifyUrl, std::string("ftp://127.0.0.1/x"));
    QCOMPARE(state.doc.GetCheckOptions().threads, 5u);
    QCOMPARE(state.doc.ActiveChecks().ftpVerifyUrl, std::string("ftp://127.0.0.1/x"));
    // An empty group has no active resource for any scheme and is not applied.
    QVERIFY(!CheckGroupApplies({}));
}

void OptionsDialogTest::downloadAndScanValuesPassTheirAcceptRules_data()
{
    QTest::addColumn<QString>("downloadConnect");
    QTest::addColumn<QString>("downloadTimeout");
    QTest::addColumn<QString>("scanConnect");
    QTest::addColumn<uint>("expectDownloadConnectMs");
    QTest::addColumn<uint>("expectDownloadTimeoutMs");
    QTest::addColumn<uint>("expectScanConnectMs");

    struct Row {
        const char* name;
        const char* downloadConnect;
        const char* downloadTimeout;
        const char* scanConnect;
        uint downloadConnectMs;
        uint downloadTimeoutMs;
        uint scanConnectMs;
    };
    // Values are typed in seconds and stored in ms; 600 s for a connect, 1800 s for a download,
    // and 0 are refused, leaving the defaults 5000, 30000 and 5000.
    const Row rows[] = {
        {"599 s taken", "599", "1799", "599", 599000, 1799000, 599000},
        {"600 s refused", "600", "1800", "600", 5000, 30000, 5000},
        {"0 s refused", "0", "0", "0", 5000, 30000, 5000},
        {"1 s taken", "1", "1", "1", 1000, 1000, 1000},
        // 4294968 s is 4294968000 ms: wrapped in 32 bits it would be a 704 ms timeout.
        {"too large to hold", "4294968", "4294968", "4294968", 5000, 30000, 5000},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString(row.downloadConnect) << QString(row.downloadTimeout)
                                << QString(row.scanConnect) << row.downloadConnectMs
                                << row.downloadTimeoutMs << row.scanConnectMs;
}

void OptionsDialogTest::downloadAndScanValuesPassTheirAcceptRules()
{
    QFETCH(QString, downloadConnect);
    QFETCH(QString, downloadTimeout);
    QFETCH(QString, scanConnect);
    AppState state;
    Surroundings around;
    RunDialog(state, around, [&](OptionsDialog& d) {
        d.DownloadPage()->ConnectTimeoutEdit()->SetText(downloadConnect);
        d.DownloadPage()->DownloadTimeoutEdit()->SetText(downloadTimeout);
        d.ScanPage()->ConnectTimeoutEdit()->SetText(scanConnect);
    });
    // QTEST compares each value with the named column of the current row.
    QTEST(state.webResources.GetDownloadOptions().connectTimeoutMs, "expectDownloadConnectMs");
    QTEST(state.webResources.GetDownloadOptions().downloadTimeoutMs, "expectDownloadTimeoutMs");
    QTEST(state.scanTasks.GetScanOptions().connectTimeoutMs, "expectScanConnectMs");
}

void OptionsDialogTest::timerFollowsTheGeneralPage()
{
    // Returns an edit that captures on and interval by value, so each run uses its own pair.
    const auto setTimed = [](bool on, const QString& interval) {
        return [=](OptionsDialog& d) {
            d.GeneralPage()->TimedCheckBox()->setChecked(on);
            d.GeneralPage()->IntervalEdit()->SetText(interval);
        };
    };
    AppState state;
    Surroundings around;

    // Off to on starts a period of the new interval.
    RunDialog(state, around, setTimed(true, "20"));
    QVERIFY(around.timer.IsRunning());
    QCOMPARE(state.general.timedCheckIntervalMinutes, 20u);
    // Started when now was kT0, so the first period ends at exactly 20 minutes.
    QVERIFY(!around.timer.Due(kT0 + 19min));
    QVERIFY(around.timer.Due(kT0 + 20min));

    // On to on with the same interval (5 is refused, so it stays 20): no restart.
    around.now = kT0 + 25min;
    RunDialog(state, around, setTimed(true, "5"));
    // Had it restarted at 25 minutes it would not be due until 45; due at 40 shows the kT0 period
    // kept running.
    QVERIFY(around.timer.Due(kT0 + 40min));

    // On to on with another interval: restarted from now.
    around.now = kT0 + 41min;
    RunDialog(state, around, setTimed(true, "99999"));
    QCOMPARE(state.general.timedCheckIntervalMinutes, 99999u);
    // Restarted at kT0 + 41 min: not due one minute short of 99999 minutes, due at it.
    QVERIFY(!around.timer.Due(kT0 + 41min + 99998min));
    QVERIFY(around.timer.Due(kT0 + 41min + 99999min));

    // On to off stops it.
    RunDialog(state, around, setTimed(false, "99999"));
    QVERIFY(!around.timer.IsRunning());
    QCOMPARE(state.general.timedCheckOn, 0);
}

void OptionsDialogTest::runAtStartupFailureIsReportedAndTheFlagKept()
{
    AppState state;
    Surroundings around;
    // Every start-at-log-in write now fails.
    around.writeSucceeds = false;
    const auto tick = [](bool on) {
        return [=](OptionsDialog& d) { d.GeneralPage()->RunAtStartupBox()->setChecked(on); };
    };
    RunDialog(state, around, tick(true));
    QCOMPARE(around.writes, std::vector<bool>{true});
    QCOMPARE(around.messages, std::vector<std::string>{"Set Start at Log-in Error!"});
    // The flag is stored as ticked although the write failed.
    QCOMPARE(state.general.runAtStartup, 1);

    // Unchanged: no write, no message.
    around.writeSucceeds = true;
    // Ticking again matches the stored 1, so nothing is written.
    RunDialog(state, around, tick(true));
    QCOMPARE(around.writes.size(), 1u);
    // Unticking writes false once; it succeeds, so no new message.
    RunDialog(state, around, tick(false));
    QCOMPARE(around.writes, (std::vector<bool>{true, false}));
    QCOMPARE(around.messages.size(), 1u);
    QCOMPARE(state.general.runAtStartup, 0);
}

void OptionsDialogTest::checkThreadsAndTimeoutReachTheSettingsFile()
{
    test::TempDir dir;
    AppState state;
    Surroundings around;
    RunDialog(state, around, [](OptionsDialog& d) {
        d.CheckPage()->ThreadsEdit()->SetText("45");
        d.CheckPage()->CheckTimeoutEdit()->SetText("45");
    });
    QVERIFY(SaveSettings(dir / kSettingsFileName, state));
    const std::vector<std::string> words = test::Words(dir.Read(kSettingsFileName));
    // Token 22, the default proxy type, is two words ("4 HTTP"): check timeout and threads,
    // tokens 29 and 30, are words 30 and 31.
    QCOMPARE(words.at(29), std::string("45000"));
    QCOMPARE(words.at(30), std::string("45"));
    AppState reloaded;
    // The file written from the dialog's values reads back whole, with both values.
    QCOMPARE(LoadSettings(dir / kSettingsFileName, reloaded), SettingsLoadResult::Whole);
    QCOMPARE(reloaded.doc.GetCheckOptions().threads, 45u);
    QCOMPARE(reloaded.doc.GetCheckOptions().checkTimeoutMs, 45000u);
}

void OptionsDialogTest::trustPageKeepsItsOptionsInTheDatabase_data()
{
    QTest::addColumn<QString>("judgeUrl");
    QTest::addColumn<bool>("countryFileExists");
    QTest::addColumn<QString>("refusal"); // empty: every field taken
    QTest::newRow("all taken") << "http://127.0.0.1:8081/judge" << true << "";
    QTest::newRow("judge turned off") << "" << true << "";
    QTest::newRow("judge not http")
        << "ftp://127.0.0.1/judge" << true << "the judge URL must begin with http:// or https://";
    QTest::newRow("judge without host") << "http:///judge" << true << "the judge URL names no host";
    // The refusal text starts with this prefix and then names the path.
    QTest::newRow("no such country file")
        << "https://127.0.0.1:8443/judge" << false << "no such file: ";
}

void OptionsDialogTest::trustPageKeepsItsOptionsInTheDatabase()
{
    QFETCH(QString, judgeUrl);
    QFETCH(bool, countryFileExists);
    QFETCH(QString, refusal);
    test::TempDir home;
    // Fields in order: end-to-end on, a judge URL, no country database.
    const TrustOptions before{true, "http://127.0.0.1:9000/old", ""};
    {
        std::string note;
        auto store = OpenStore(home.Path(), note);
        QVERIFY(store && SaveTrustOptions(*store, before));
    }
    const std::filesystem::path country =
        countryFileExists ? home.Write("countries.mmdb", "x") : home / "missing.mmdb";

    AppState state;
    Surroundings around;
    const DialogRun run = RunDialog(
        state, around,
        [&](OptionsDialog& dialog) {
            OptionsTrustPage* page = dialog.TrustPage();
            QVERIFY(page->EndToEndBox()->isChecked());
            QVERIFY(page->EndToEndBox()->isEnabled());
            QCOMPARE(page->JudgeUrlEdit()->text(), QString::fromStdString(before.judgeUrl));
            // With a database, the note saying the options cannot be changed stays hidden.
            QVERIFY(page->NoteLabel()->isHidden());
            page->EndToEndBox()->setChecked(false);
            page->JudgeUrlEdit()->setText(judgeUrl);
            page->CountryDatabaseEdit()->setText(QString::fromStdString(country.string()));
        },
        home.Path());
    QVERIFY(run.applied);

    std::string note;
    auto store = OpenStore(home.Path(), note);
    QVERIFY(store);
    const TrustOptions after = LoadTrustOptions(*store);
    // The field before the refused one is taken; it and those after keep what they had.
    QCOMPARE(after.endToEnd, false);
    if (refusal.isEmpty()) {
        QVERIFY(run.messages.isEmpty());
        QCOMPARE(after, (TrustOptions{false, judgeUrl.toStdString(), country.string()}));
    } else {
        QCOMPARE(run.messages.size(), 1);
        QVERIFY2(run.messages[0].startsWith(refusal), qPrintable(run.messages[0]));
        QCOMPARE(after.countryDatabase, before.countryDatabase);
        // A refused judge URL keeps the old one; when the country file is refused instead, the
        // judge before it is taken.
        if (countryFileExists)
            QCOMPARE(after.judgeUrl, before.judgeUrl);
        else
            QCOMPARE(after.judgeUrl, judgeUrl.toStdString());
    }
    // Nothing of these options reaches the settings file's values.
    QCOMPARE(CollectOptions(state).check, CollectOptions(AppState{}).check);
}

void OptionsDialogTest::trustPageWithoutADatabaseSaysWhyAndChangesNothing()
{
    test::TempDir dir;
    // A data folder below a plain file: no database can be made there.
    const std::filesystem::path home = dir.Write("not-a-folder", "x") / "home";
    AppState state;
    Surroundings around;
    const DialogRun run = RunDialog(
        state, around,
        [](OptionsDialog& dialog) {
            OptionsTrustPage* page = dialog.TrustPage();
            QVERIFY(!page->EndToEndBox()->isEnabled());
            QVERIFY(!page->JudgeUrlEdit()->isEnabled());
            QVERIFY(!page->BrowseButton()->isEnabled());
            QVERIFY(!page->NoteLabel()->isHidden());
            QVERIFY2(page->NoteLabel()->text().startsWith("These options cannot be changed: ") &&
                         page->NoteLabel()->text().contains("Tessival.db"),
                     qPrintable(page->NoteLabel()->text()));
            // The other pages still apply.
            dialog.GeneralPage()->IntervalEdit()->SetText(QStringLiteral("45"));
        },
        home);
    QVERIFY(run.applied);
    QVERIFY(run.messages.isEmpty());
    QCOMPARE(state.general.timedCheckIntervalMinutes, 45u);
    // The apply step did not create the home folder.
    QVERIFY(!std::filesystem::exists(home));
}

void OptionsDialogTest::trustPageKeepsTheTargetAndTheAuthorities()
{
    test::TempDir home;
    const std::filesystem::path ca = home.Write("private-ca.pem", "x");
    AppState state;
    Surroundings around;
    DialogRun run = RunDialog(
        state, around,
        [&](OptionsDialog& dialog) {
            OptionsTrustPage* page = dialog.TrustPage();
            // The default target status is 200.
            QCOMPARE(page->TargetStatusEdit()->text(), QStringLiteral("200"));
            QVERIFY(page->TargetUrlEdit()->isEnabled());
            // Two judge URLs separated by a space are accepted.
            page->JudgeUrlEdit()->setText("http://127.0.0.1:1/json http://127.0.0.1:2/json");
            page->CaFileEdit()->setText(QString::fromStdString(ca.string()));
            page->TargetUrlEdit()->setText("https://127.0.0.1:8443/account");
            page->TargetStringEdit()->setText("Welcome back");
            page->TargetStatusEdit()->SetText(QStringLiteral("204"));
        },
        home.Path());
    QVERIFY(run.applied);
    QVERIFY2(run.messages.isEmpty(), qPrintable(run.messages.join('\n')));
    TrustOptions expected;
    expected.judgeUrl = "http://127.0.0.1:1/json http://127.0.0.1:2/json";
    expected.caFile = ca.string();
    expected.targetUrl = "https://127.0.0.1:8443/account";
    expected.targetString = "Welcome back";
    expected.targetStatus = 204;
    const auto stored = [&] {
        std::string note;
        auto store = OpenStore(home.Path(), note);
        return store ? LoadTrustOptions(*store) : TrustOptions{};
    };
    QCOMPARE(stored(), expected);

    // A status that is none, or a target that is no web page, is refused and keeps the old one.
    const std::pair<QString, QString> refusals[] = {
        {QStringLiteral("site.test"), QStringLiteral("200")},
        {QStringLiteral("https://site.test/"), QStringLiteral("700")},
    };
    // "site.test" has no scheme, so the URL is refused and the old target kept; with 700 the URL
    // is taken and the status refused.
    for (const auto& refusal : refusals) {
        // Lambdas cannot capture structured bindings everywhere yet.
        const QString url = refusal.first;
        const QString status = refusal.second;
        run = RunDialog(
            state, around,
            [&](OptionsDialog& dialog) {
                OptionsTrustPage* page = dialog.TrustPage();
                QCOMPARE(page->TargetUrlEdit()->text(), QString::fromStdString(expected.targetUrl));
                page->TargetUrlEdit()->setText(url);
                page->TargetStatusEdit()->SetText(status);
            },
            home.Path());
        QCOMPARE(run.messages.size(), 1);
        QCOMPARE(stored().targetUrl, url == "site.test" ? expected.targetUrl : url.toStdString());
        // The status stays 204 in both runs.
        QCOMPARE(stored().targetStatus, 204u);
    }
}

void OptionsDialogTest::historyOptionsAreCheckedAndKeptInTheDatabase()
{
    test::TempDir home;
    AppState state;
    Surroundings around;
    // Taken as typed.
    DialogRun run = RunDialog(
        state, around,
        [](OptionsDialog& dialog) {
            OptionsTrustPage* page = dialog.TrustPage();
            // Defaults: one retry, and no removal after failures.
            QCOMPARE(page->RetriesEdit()->text(), QStringLiteral("1"));
            QCOMPARE(page->RemoveAfterEdit()->text(), QStringLiteral("0"));
            page->RetriesEdit()->SetText(QStringLiteral("3"));
            page->RemoveAfterEdit()->SetText(QStringLiteral("2"));
            // Index 1 is reliability, as the expected options show.
            page->BestByBox()->setCurrentIndex(1);
        },
        home.Path());
    QVERIFY(run.applied);
    QVERIFY(run.messages.isEmpty());
    HistoryOptions expected;
    expected.retries = 3;
    expected.removeAfterFailures = 2;
    expected.bestBy = BestBy::Reliability;
    {
        std::string note;
        auto store = OpenStore(home.Path(), note);
        QVERIFY(store);
        QCOMPARE(LoadHistoryOptions(*store), expected);
    }

    // A count out of range is refused by name and nothing of the history options changes.
    run = RunDialog(
        state, around,
        [](OptionsDialog& dialog) {
            OptionsTrustPage* page = dialog.TrustPage();
            QCOMPARE(page->RetriesEdit()->text(), QStringLiteral("3"));
            // Both counts are out of range, yet one message is shown and the whole group stays as
            // it was.
            page->RetriesEdit()->SetText(QStringLiteral("0"));
            page->KeepChecksEdit()->SetText(QStringLiteral("0"));
        },
        home.Path());
    QCOMPARE(run.messages.size(), 1);
    std::string note;
    auto store = OpenStore(home.Path(), note);
    QVERIFY(store);
    QCOMPARE(LoadHistoryOptions(*store), expected);
}

void OptionsDialogTest::downloadBeforeTheTimedCheckIsKeptInTheDatabase()
{
    test::TempDir home;
    AppState state;
    Surroundings around;
    DialogRun run = RunDialog(
        state, around,
        [](OptionsDialog& dialog) {
            OptionsGeneralPage* page = dialog.GeneralPage();
            QVERIFY(!page->DownloadFirstBox()->isChecked()); // off by default
            QVERIFY(!page->DownloadFirstBox()->isEnabled()); // as the timed check is
            page->TimedCheckBox()->click();
            QVERIFY(page->DownloadFirstBox()->isEnabled());
            page->DownloadFirstBox()->setChecked(true);
        },
        home.Path());
    QVERIFY(run.applied);
    QVERIFY(run.messages.isEmpty());
    {
        std::string note;
        auto store = OpenStore(home.Path(), note);
        QVERIFY(store);
        QVERIFY(LoadRefreshOptions(*store).downloadBeforeTimedCheck);
        // Only the tick changed; the recheck hours keep their default.
        QCOMPARE(LoadRefreshOptions(*store).recheckHours, RefreshOptions{}.recheckHours);
    }
    run = RunDialog(
        state, around,
        [](OptionsDialog& dialog) {
            // A new dialog reads the tick back from the database.
            QVERIFY(dialog.GeneralPage()->DownloadFirstBox()->isChecked());
        },
        home.Path());
    QVERIFY(run.applied);

    // Without a database the box cannot be ticked.
    test::TempDir dir;
    // Below a plain file no database can be made, as before.
    const std::filesystem::path nowhere = dir.Write("not-a-folder", "x") / "home";
    run = RunDialog(
        state, around,
        [](OptionsDialog& dialog) {
            QVERIFY(!dialog.GeneralPage()->DownloadFirstBox()->isEnabled());
            QVERIFY(!dialog.GeneralPage()->DownloadFirstBox()->isChecked());
        },
        nowhere);
    QVERIFY(run.applied);
}

QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
