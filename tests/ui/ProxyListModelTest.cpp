/*
 * Tests ProxyListModel, the table model over a CTessivalDoc's proxy list, by changing the document
 * (add, edit, delete, sort, tick) and reading rows, headers, roles and signals back from the
 * model. The Reason to Last Checked columns and the "type unknown" mark come from snapshots read
 * out of a store database in a temporary directory. Those snapshots are handed to the model
 * through SetFacts and SetTypeMarks, and the model changes only when a new snapshot is set. The
 * threaded tests add or flush entries from std::thread workers and rely on the event loop to bring
 * the rows to the model. QAbstractItemModelTester watches each model so that every insert, remove,
 * move and layout signal must stay consistent.
 */
#include "ui/ProxyListModel.h"

#include "UiTestSupport.h"
#include "core/RunResults.h"
#include "core/TessivalDoc.h"
#include "store/OpenStore.h"
#include "store/TypeMarks.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

using namespace tessival;
using tessival::test::MakeProxy;
using tessival::ui::ProxyListModel;

class ProxyListModelTest final : public QObject {
    Q_OBJECT

private slots:
    void staysConsistentThroughEveryDocumentChange()
    {
        CTessivalDoc doc;
        doc.AddAndShow(MakeProxy("10.0.0.2", 80));
        ProxyListModel model(doc);
        // With QtTest reporting, any begin/end signal that does not match the rows the model
        // reports fails this test while the document changes below.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        QVERIFY(doc.AddAndShow(MakeProxy("10.0.0.1", 8080, "SOCKS5")));
        QVERIFY(doc.AddAndShow(MakeProxy("10.0.0.3", 3128)));
        QCOMPARE(model.rowCount(), 3);
        ProxyServer edited = MakeProxy("10.0.0.1", 8080, "SOCKS5");
        edited.remark = "edited";
        QVERIFY(doc.EditAt(1, edited));
        QCOMPARE(model.index(1, ProxyListModel::Remark).data().toString(),
                 QStringLiteral("edited"));
        QVERIFY(doc.DeleteAt(0));
        QCOMPARE(model.rowCount(), 2);
        doc.SortByColumn(ProxyListModel::Address, SortDirection::Descending);
        QCOMPARE(model.index(0, ProxyListModel::Address).data().toString(),
                 QStringLiteral("10.0.0.3"));
        doc.DeleteAllProxies();
        QCOMPARE(model.rowCount(), 0);
    }

    void showsEveryColumnWithTheirTextsAndMasksThePassword()
    {
        CTessivalDoc doc;
        ProxyServer entry = MakeProxy("1.2.3.4", 8080, "SOCKS5");
        entry.user = "alice";
        entry.password = "s3cret";
        entry.remark = "office";
        // The entry goes straight into the store before the model exists, so the new model starts
        // with it at row 0.
        doc.Store().AddLoaded(entry);
        ProxyListModel model(doc);

        const QStringList headers = {
            "Type",         "Proxy Server",      "Port",         "User",
            "Password",     "Time (s) / Status", "Remark",       "Reason",
            "Anonymity",    "Exit Address",      "Country",      "Last Checked",
            "Success Rate", "Median Time(s)",    "Last Working", "Consecutive Failures"};
        QCOMPARE(model.columnCount(), headers.size());
        // Facts stay blank until a check has left some.
        const QStringList texts = {"SOCKS5",
                                   "1.2.3.4",
                                   "8080",
                                   "alice",
                                   ProxyListModel::MaskedPassword(),
                                   "Not Checked",
                                   "office",
                                   "",
                                   "",
                                   "",
                                   "",
                                   "",
                                   "",
                                   "",
                                   "",
                                   ""};
        for (int column = 0; column < model.columnCount(); ++column) {
            QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     headers[column]);
            // Each header and each cell of the single row must match the lists above, column by
            // column.
            QCOMPARE(model.index(0, column).data().toString(), texts[column]);
        }
        QVERIFY(!ProxyListModel::MaskedPassword().contains(QStringLiteral("s3cret")));
        QCOMPARE(model.index(0, ProxyListModel::Remark).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        // Numbers right-aligned, in the cells and their headers alike.
        for (int column = 0; column < model.columnCount(); ++column) {
            // These are the numeric columns; the Result column counts as one because it can hold a
            // time in seconds.
            const bool number =
                column == ProxyListModel::Port || column == ProxyListModel::Result ||
                column == ProxyListModel::SuccessRate || column == ProxyListModel::MedianTime ||
                column == ProxyListModel::ConsecutiveFailures;
            const int alignment = model.index(0, column).data(Qt::TextAlignmentRole).toInt();
            // The AlignRight bit must be set for the numeric columns and only for them.
            QCOMPARE(bool(alignment & Qt::AlignRight), number);
            QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                     alignment);
        }
        // The status column is coloured by status: working, failing, not checked yet.
        ProxyServer working = MakeProxy("1.2.3.6", 80);
        working.status = ProxyStatus::Working;
        ProxyServer failing = MakeProxy("1.2.3.7", 80);
        failing.status = ProxyStatus::NotMatched;
        // These rows are loaded after the model was built and still appear as rows 1 and 2; row 0
        // keeps its not-checked status.
        doc.Store().AddLoaded(working);
        doc.Store().AddLoaded(failing);
        const auto colour = [&model](int row) {
            return model.index(row, ProxyListModel::Result)
                .data(Qt::ForegroundRole)
                .value<QColor>();
        };
        // Not checked, working and failing must each have a valid colour, and the three colours
        // must differ pairwise.
        QVERIFY(colour(0).isValid() && colour(1).isValid() && colour(2).isValid());
        QVERIFY(colour(0) != colour(1) && colour(1) != colour(2) && colour(0) != colour(2));
        // Only the status column carries a foreground colour; other cells return no value for that
        // role.
        QVERIFY(!model.index(0, ProxyListModel::Port).data(Qt::ForegroundRole).isValid());
        // An empty password shows blank, not the mask.
        doc.AddAndShow(MakeProxy("1.2.3.5", 80));
        QCOMPARE(model.index(3, ProxyListModel::Password).data().toString(), QString());
    }

    void factColumnsShowTheSnapshotByEntryKey()
    {
        test::TempDir home;
        std::string note;
        // OpenStore returns null and explains why in note when the database cannot be opened;
        // QVERIFY2 prints that text.
        std::shared_ptr<StoreDatabase> store = OpenStore(home.Path(), note);
        QVERIFY2(store, note.c_str());
        CTessivalDoc doc;
        ProxyServer elite = MakeProxy("10.0.0.1", 1080, "SOCKS5");
        elite.status = ProxyStatus::Working;
        ProxyServer refused = MakeProxy("10.0.0.2", 3128);
        refused.status = ProxyStatus::NotConnected;
        // Same address and port as the first, another type: another entry, no facts.
        const ProxyServer otherType = MakeProxy("10.0.0.1", 1080, "SOCKS4");
        // Added again after it failed: its status is reset, the old reason is stale.
        const ProxyServer readded = MakeProxy("10.0.0.4", 8080);
        // The rows end up as 0 elite, 1 refused, 2 otherType, 3 readded. The first two keep their
        // statuses, while AddAndShow adds the other two as fresh entries.
        for (const ProxyServer& entry : {elite, refused})
            QVERIFY(doc.Store().AddLoaded(entry));
        for (const ProxyServer& entry : {otherType, readded})
            QVERIFY(doc.AddAndShow(entry));
        const std::pair<ProxyServer, EntryFacts> facts[] = {
            {elite, {"", "elite", "127.0.0.3", "DE", 1700000000}},
            {refused, {"refused", "", "", "", 1700000060}},
            {readded, {"timed out", "", "", "", 1700000060}},
        };
        // Facts are written keyed by entry before the model exists; the model sees them only
        // through the snapshot set below.
        QVERIFY(WriteEntryFacts(*store, facts));

        ProxyListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A single dataChanged spans from row 0, Reason, to the last row, Last Checked, so every
        // fact cell is refreshed at once.
        model.SetFacts(FactSnapshot::Read(store));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(0, ProxyListModel::Reason));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(3, ProxyListModel::LastChecked));

        const auto row = [&](int r) {
            QStringList texts;
            for (int column = ProxyListModel::Reason; column <= ProxyListModel::LastChecked;
                 ++column)
                texts << model.index(r, column).data().toString();
            return texts;
        };
        // The Unix seconds are shown as a date and time; 1700000060 is 60 s after 1700000000 and
        // shows one minute later.
        QCOMPARE(row(0), (QStringList{"", "elite", "127.0.0.3", "DE", "2023-11-14 22:13:20"}));
        QCOMPARE(row(1), (QStringList{"refused", "", "", "", "2023-11-14 22:14:20"}));
        QCOMPARE(row(2), (QStringList{"", "", "", "", ""}));
        // Last Checked is still shown for the re-added entry while its Reason stays blank.
        QCOMPARE(row(3), (QStringList{"", "", "", "", "2023-11-14 22:14:20"}));
        QCOMPARE(model.index(3, ProxyListModel::Reason).data(Qt::ToolTipRole).toString(),
                 QString());
        // The Reason tooltip repeats the reason text, and it is empty when no reason is shown.
        QCOMPARE(model.index(1, ProxyListModel::Reason).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("refused"));

        // A later run's facts replace the snapshot; the model never reads the database itself.
        const std::pair<ProxyServer, EntryFacts> later[] = {
            {refused, {"", "anonymous", "127.0.0.2", "", 1700000120}}};
        QVERIFY(WriteEntryFacts(*store, later));
        // Writing to the store alone does not change the cell; the old snapshot still answers
        // until SetFacts is called again.
        QCOMPARE(model.index(1, ProxyListModel::Reason).data().toString(),
                 QStringLiteral("refused"));
        model.SetFacts(FactSnapshot::Read(store));
        QCOMPARE(row(1), (QStringList{"", "anonymous", "127.0.0.2", "", "2023-11-14 22:15:20"}));
        // An empty snapshot blanks every fact column.
        model.SetFacts({});
        QCOMPARE(row(0), (QStringList{"", "", "", "", ""}));
    }

    void entriesOfUnknownTypeSayItInTheReasonColumn()
    {
        test::TempDir home;
        std::string note;
        std::shared_ptr<StoreDatabase> store = OpenStore(home.Path(), note);
        QVERIFY2(store, note.c_str());
        CTessivalDoc doc;
        const ProxyServer bare = MakeProxy("10.0.0.1", 80);
        ProxyServer failed = MakeProxy("10.0.0.2", 81);
        failed.status = ProxyStatus::NotConnected;
        const ProxyServer typed = MakeProxy("10.0.0.3", 1080, "SOCKS5");
        QVERIFY(doc.AddAndShow(bare));
        QVERIFY(doc.Store().AddLoaded(failed));
        QVERIFY(doc.AddAndShow(typed));
        const ProxyServer marked[] = {bare, failed};
        // Only bare and failed are marked; typed stays unmarked and its Reason stays empty.
        QVERIFY(MarkTypeUnknown(*store, marked));
        const std::pair<ProxyServer, EntryFacts> facts[] = {
            {failed, {"no type worked (refused)", "", "", "", 1700000000}}};
        QVERIFY(WriteEntryFacts(*store, facts));

        ProxyListModel model(doc);
        model.SetFacts(FactSnapshot::Read(store));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Setting the mark snapshot emits exactly one dataChanged, as SetFacts does.
        model.SetTypeMarks(TypeMarkSnapshot::Read(store));
        QCOMPARE(changed.count(), 1);
        const auto reason = [&](int r) {
            return model.index(r, ProxyListModel::Reason).data().toString();
        };
        QCOMPARE(reason(0), QStringLiteral("type unknown"));
        // The mark comes first and is joined to the stored reason with "; ".
        QCOMPARE(reason(1), QStringLiteral("type unknown; no type worked (refused)"));
        QCOMPARE(reason(2), QString());

        // A found type takes the mark away.
        const ProxyServer found[] = {bare};
        // Removing the mark from the store takes effect in the model only once a fresh mark
        // snapshot is set.
        QVERIFY(ForgetTypeUnknown(*store, found));
        model.SetTypeMarks(TypeMarkSnapshot::Read(store));
        QCOMPARE(reason(0), QString());
        QCOMPARE(reason(1), QStringLiteral("type unknown; no type worked (refused)"));
    }

    void checkBoxIsTheTickedFlag()
    {
        CTessivalDoc doc;
        doc.AddAndShow(MakeProxy("1.2.3.4", 80));
        doc.AddAndShow(MakeProxy("1.2.3.5", 80));
        ProxyListModel model(doc);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // The check box lives in the Type column and no other column is checkable.
        const QModelIndex box = model.index(1, ProxyListModel::Type);
        QVERIFY(model.flags(box).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(
            !model.flags(model.index(1, ProxyListModel::Port)).testFlag(Qt::ItemIsUserCheckable));
        QCOMPARE(box.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);

        // setData stores ticked = 1 in the document's entry at the same row, and it emits one
        // dataChanged for the cell.
        QVERIFY(model.setData(box, Qt::Checked, Qt::CheckStateRole));
        ProxyServer stored;
        QVERIFY(doc.Store().GetAt(1, stored));
        QCOMPARE(stored.ticked, 1);
        QCOMPARE(doc.CountTickedProxies(), std::size_t{1});
        QCOMPARE(box.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        QCOMPARE(changed.count(), 1);

        QVERIFY(model.setData(box, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(doc.CountTickedProxies(), std::size_t{0});
        // setData with CheckStateRole on a column that is not checkable returns false and changes
        // nothing.
        QVERIFY(
            !model.setData(model.index(1, ProxyListModel::Port), Qt::Checked, Qt::CheckStateRole));
    }

    void appendsFromWorkerThreadsReachTheViewThroughTheEventLoop()
    {
        CTessivalDoc doc;
        ProxyListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Ports t*1000+i+1 give each of the 4 threads 200 distinct ports (1–200, 1001–1200, and so
        // on), so no add is rejected as a duplicate.
        constexpr int kPerThread = 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&doc, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // As the download and scan runs do: the store tells on the worker's thread.
                    doc.AddAndShow(
                        MakeProxy("10.1.0.1", static_cast<std::uint16_t>(t * 1000 + i + 1)));
                }
            });
        }
        // Reading rows meanwhile must stay safe; the model never counts rows it was not told of.
        for (int spin = 0; spin < 50; ++spin) {
            // rowCount grows only as the queued notices are delivered, so every row read here
            // already exists in the model.
            for (int row = 0; row < model.rowCount(); ++row)
                QVERIFY(model.index(row, ProxyListModel::Port).data().isValid());
        }
        for (std::thread& worker : workers)
            worker.join();
        // QTRY keeps processing events for up to 5 s until all 800 queued additions have reached
        // the model.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 4 * kPerThread, 5000);
    }

    // A run writes results and found entries from its threads while the user sorts, ticks and
    // deletes: Qt's model tester sees every change, and the view ends with the list's rows.
    void followsARunWritingFromWorkerThreadsWhileTheUserChangesTheList()
    {
        CTessivalDoc doc;
        constexpr int kHeld = 300;
        for (int i = 0; i < kHeld; ++i)
            doc.Store().AddLoaded(MakeProxy("10.2.0.1", static_cast<std::uint16_t>(i + 1)));
        ProxyListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSortFilterProxyModel sorted;
        sorted.setSourceModel(&model);
        QAbstractItemModelTester proxyTester(&sorted,
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);

        constexpr int kThreads = 3;
        constexpr int kFoundEach = 150;
        std::atomic<int> running{kThreads};
        RunResults results(doc.Store());
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            // Each of the 3 workers sets results for ports 1–150 of the held entries and queues
            // 150 new entries on 10.3.0.1. That gives 450 additions in all, flushed every 10 items
            // and once at the end.
            workers.emplace_back([&, t] {
                for (int i = 0; i < kFoundEach; ++i) {
                    ProxyServer result = MakeProxy("10.2.0.1", static_cast<std::uint16_t>(i + 1));
                    result.status = ProxyStatus::Working;
                    result.time = 0.1 * t;
                    results.SetResult(result);
                    results.QueueFound(
                        MakeProxy("10.3.0.1", static_cast<std::uint16_t>(t * 1000 + i + 1)));
                    if (i % 10 == 0)
                        results.Flush();
                }
                results.Flush();
                --running;
            });
        }
        // The user's changes meanwhile, on the model's thread; each is told at once.
        int round = 0;
        // The loop runs until the workers finish and at least 5 rounds are done, with a limit of
        // 100000 rounds.
        while ((running > 0 || round < 5) && round < 100000) {
            const SortDirection direction =
                round % 2 ? SortDirection::Ascending : SortDirection::Descending;
            doc.SortByColumn(ProxyListModel::Port, direction);
            // The tick lands on the row round % 300, so the ticked row moves around the list as
            // the rounds go on.
            doc.SetTickedAt(static_cast<std::size_t>(round % kHeld), 1);
            // Rows are deleted on rounds 0, 3, 6 and so on, which is the count that deleted
            // reconstructs below.
            if (round % 3 == 0)
                doc.DeleteAt(0);
            // Worker notices queued so far are delivered here, between the user's changes.
            QCoreApplication::processEvents();
            // The view never counts a row the list does not hold.
            QVERIFY(static_cast<std::size_t>(model.rowCount()) <= doc.Store().Count());
            ++round;
        }
        for (std::thread& worker : workers)
            worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<std::size_t>(model.rowCount()), doc.Store().Count(),
                                  5000);
        // Rounds 0, 3, 6 and so on each deleted one row, which is ceil(round / 3). For example, 5
        // rounds (0 to 4) give (5 + 2) / 3 = 2 deletions.
        const int deleted = (round + 2) / 3;
        QCOMPARE(model.rowCount(), kHeld + kThreads * kFoundEach - deleted);
        QCOMPARE(sorted.rowCount(), model.rowCount());
        ProxyServer entry;
        // Each model row must show the same port as the store's entry at that index, so the
        // model's order follows the sorted list.
        for (int row = 0; row < model.rowCount(); ++row) {
            QVERIFY(doc.Store().GetAt(static_cast<std::size_t>(row), entry));
            QCOMPARE(model.index(row, ProxyListModel::Port).data().toString(),
                     QString::number(entry.port));
        }
    }

    // A sort moves the entries; the view's selection and current row go with them.
    void persistentIndexesFollowTheirEntriesThroughASort()
    {
        CTessivalDoc doc;
        // Ports 30, 10 and 20 land on rows 0, 1 and 2.
        for (const std::uint16_t port : {30, 10, 20})
            doc.AddAndShow(MakeProxy("10.0.0.1", port));
        ProxyListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QPersistentModelIndex thirty(model.index(0, ProxyListModel::Port));
        const QPersistentModelIndex twenty(model.index(2, ProxyListModel::Remark));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The ascending sort gives 10, 20, 30 without a reset. So the persistent indexes are
        // moved: 30 goes from row 0 to row 2, and 20 goes from row 2 to row 1 in the same column.
        doc.SortByColumn(ProxyListModel::Port, SortDirection::Ascending);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(thirty.row(), 2);
        QCOMPARE(thirty.data().toString(), QStringLiteral("30"));
        QCOMPARE(twenty.row(), 1);
        QCOMPARE(twenty.column(), static_cast<int>(ProxyListModel::Remark));
        // Deleting port 10 at row 0 shifts 30 up to row 1, again without a reset.
        QVERIFY(doc.DeleteAt(0));
        QCOMPARE(thirty.row(), 1);
        QCOMPARE(resets.count(), 0);
    }
};

QTEST_MAIN(ProxyListModelTest)
#include "ProxyListModelTest.moc"
