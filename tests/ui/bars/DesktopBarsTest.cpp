// The bars and the options dialog inside the running program: what start-up installs, and an
// options change that reaches the settings file at exit.
#include "DesktopFixture.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "ui/CCoolBar.h"
#include "ui/CTessivalApp.h"
#include "ui/bars/DownloadList.h"
#include "ui/bars/ScanList.h"
#include "ui/bars/WorkspaceTree.h"
#include "ui/options/OptionsCheckPage.h"
#include "ui/options/OptionsDialog.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/UiHooks.h"

#include <QTest>

using namespace tessival;
using namespace tessival::ui;

// Each slot gets its own DesktopFixture from init, and cleanup drops it, so settings written by
// one test never reach the next; Start only forwards to the fixture.
class DesktopBarsTest final : public QObject {
    Q_OBJECT

private slots:
    void init() { desktop_ = std::make_unique<test::DesktopFixture>(); }
    void cleanup() { desktop_.reset(); }

    void startUpInstallsTheBarsWithTheSettingsRead()
    {
        AppState saved;
        // Three widths are saved, and the download list must later show the second one, 200, at
        // column 1.
        saved.columnWidths.webResources = {100, 200, 300};
        // Add is expected to give a false value here; this one web resource becomes the download
        // list's single row checked below.
        QVERIFY(!saved.webResources.Add({"w", "http://127.0.0.1/list", ""}));
        QVERIFY(SaveSettings(desktop_->Home() / kSettingsFileName, saved));
        // A list file with three zero counts gives the workspace tree a .tvw file to find at its
        // root.
        desktop_->Home().Write("lists.tvw", "0\r\n0\r\n0\r\n");

        // The settings were written before Start, so the bars are built from what start-up reads.
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        auto* downloads = qobject_cast<DownloadList*>(frame->DownloadBar()->widget());
        QVERIFY(downloads);
        QCOMPARE(downloads->model()->rowCount(), 1);
        QCOMPARE(downloads->columnWidth(1), 200);
        QVERIFY(qobject_cast<ScanList*>(frame->ScanBar()->widget()));
        auto* tree = qobject_cast<WorkspaceTree*>(frame->WorkspaceBar()->widget());
        QVERIFY(tree);
        QCOMPARE(tree->RootFolder(), desktop_->Home().Path());
        QVERIFY(!tree->findItems("lists.tvw", Qt::MatchExactly).isEmpty());
    }

    void optionsChangedInTheDialogAreWrittenAtExit()
    {
        auto app = Start();
        UiTestHooks hooks;
        QStringList titles;
        hooks.dialog = [&](QDialog& dialog) {
            titles << dialog.windowTitle();
            auto& options = dynamic_cast<OptionsDialog&>(dialog);
            options.CheckPage()->ThreadsEdit()->SetText("45");
            options.CheckPage()->CheckTimeoutEdit()->SetText("45");
            dialog.accept();
            return dialog.result();
        };
        // Any message box fails the test, so a refused field value would be reported here rather
        // than passing unseen.
        hooks.message = [](const QString& text) { QFAIL(qPrintable(text)); };
        ScopedUiTestHooks scoped(std::move(hooks));
        QVERIFY(app->MainFrame()->OnCommand(cmd::kOptions));
        // Exactly one dialog opened, and its title shows it opened on the General page.
        QCOMPARE(titles, QStringList{"Options - General"});
        // Closing the main frame is the exit step that writes the settings file read next.
        QVERIFY(app->MainFrame()->close());

        const std::vector<std::string> words =
            test::Words(desktop_->Home().Read(kSettingsFileName));
        // Token 22 (the default proxy type) is two words, so tokens 29 and 30 are words 30, 31.
        QCOMPARE(words.at(29), std::string("45000"));
        QCOMPARE(words.at(30), std::string("45"));
    }

private:
    std::unique_ptr<CTessivalApp> Start() { return desktop_->Start(); }

    std::unique_ptr<test::DesktopFixture> desktop_;
};

QTEST_MAIN(DesktopBarsTest)
#include "DesktopBarsTest.moc"
