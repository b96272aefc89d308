/*
 * Tests the run text helpers: RunSummaryText, which turns a RunSummary's kind, counts, stopped
 * flag and seconds into one line, plus BarText and RateText. The cases are data-driven: each _data
 * slot adds rows, and the paired slot reads them with QFETCH and checks the result with QTEST.
 */
#include "ui/runs/RunSummary.h"

#include <QTest>

// Registering RunPace lets it serve as a QTest data column.
Q_DECLARE_METATYPE(tessival::ui::RunPace)

using tessival::RunKind;
using tessival::ui::RunSummary;

class RunSummaryTest final : public QObject {
    Q_OBJECT

private slots:
    void summaryLines_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<qulonglong>("completed");
        QTest::addColumn<qulonglong>("success");
        QTest::addColumn<qulonglong>("failed");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("text");
        // Counts get thousands separators, and 12.34 s is shown as 12.3 s.
        QTest::newRow("check") << int(RunKind::Check) << 5000ull << 5000ull << 1234ull << 3766ull
                               << false << "Checked 5,000: 1,234 working in 12.3 s";
        QTest::newRow("check, nothing works") << int(RunKind::Check) << 3ull << 3ull << 0ull << 3ull
                                              << false << "Checked 3: none working in 12.3 s";
        QTest::newRow("check stopped early")
            << int(RunKind::Check) << 5000ull << 1200ull << 10ull << 1190ull << true
            << "Checked 1,200: 10 working in 12.3 s (stopped)";
        // A scan with no accepted address leaves the time out.
        QTest::newRow("scan without hits")
            << int(RunKind::Scan) << 275ull << 275ull << 0ull << 275ull << false
            << "Scan: 275 addresses, none accepted";
        QTest::newRow("scan with hits") << int(RunKind::Scan) << 275ull << 275ull << 3ull << 272ull
                                        << false << "Scan: 275 addresses, 3 accepted in 12.3 s";
        // With 3 steps per item, 12 steps are 4 pages and 9 successful steps are 3 pages read.
        QTest::newRow("download") << int(RunKind::Download) << 12ull << 12ull << 9ull << 3ull
                                  << false << "Download: 3 of 4 pages read in 12.3 s";
        // The title is only shown: another run's sum does not hang on it.
        QTest::newRow("another run") << int(RunKind::Other) << 8ull << 5ull << 5ull << 0ull << true
                                     << "Exporting: 5 of 8 done in 12.3 s (stopped)";
    }
    void summaryLines()
    {
        QFETCH(int, kind);
        RunSummary run;
        run.kind = static_cast<RunKind>(kind);
        run.stepsPerItem = run.kind == RunKind::Download ? 3 : 1;
        run.title = run.kind == RunKind::Other ? "Exporting" : "a title to show";
        QFETCH(qulonglong, total);
        QFETCH(qulonglong, completed);
        QFETCH(qulonglong, success);
        QFETCH(qulonglong, failed);
        QFETCH(bool, stopped);
        run.total = total;
        run.completed = completed;
        run.success = success;
        run.failed = failed;
        run.stopped = stopped;
        run.seconds = 12.34;
        QTEST(tessival::ui::RunSummaryText(run), "text");
    }

    void barsAndRate()
    {
        using tessival::ui::BarText;
        using tessival::ui::RateText;
        // 1234 of 5000 is 24.68%, shown as 24%; a total of 0 gives 0%.
        QCOMPARE(BarText(1234, 5000), QStringLiteral("1,234 / 5,000 (24%)"));
        QCOMPARE(BarText(0, 0), QStringLiteral("0 / 0 (0%)"));
        QCOMPARE(RateText({0, 100, 3.0}), QString()); // nothing known yet
        // 1000 items in 2.0 s is 500/s, and the remaining 4000 take 8 s, shown as 0:08.
        QCOMPARE(RateText({1000, 5000, 2.0}), QStringLiteral("500 items/s, about 0:08 left"));
        // 3 items/s over the 3600 left is 1200 s, so 20:00. In the next case, 7200 s shows as
        // 2:00:00 with hours.
        QCOMPARE(RateText({3, 3603, 1.0}), QStringLiteral("3.0 items/s, about 20:00 left"));
        QCOMPARE(RateText({1, 7201, 1.0}), QStringLiteral("1.0 items/s, about 2:00:00 left"));
        // Once everything is done, only the rate is shown.
        QCOMPARE(RateText({5000, 5000, 10.0}), QStringLiteral("500 items/s"));
    }

    // Items still waiting on their timeouts keep the run going whatever the pace of the rest.
    void timeLeftCountsPendingTimeouts_data()
    {
        QTest::addColumn<tessival::ui::RunPace>("pace");
        QTest::addColumn<QString>("text");
        using tessival::ui::RunPace;
        // 99 of 100 answered at once; the last started at the beginning and may take 45 s.
        QTest::newRow("last one in a 45 s timeout")
            << RunPace{99, 100, 1.0, 10, 45.0, 0.0}
            << QStringLiteral("99 items/s, about 0:44 left");
        // 10000 left at 100/s is 100 s (1:40), which outlasts the 44 s still open on a timeout.
        QTest::newRow("the pace says longer") << RunPace{100, 10100, 1.0, 10, 45.0, 0.5}
                                              << QStringLiteral("100 items/s, about 1:40 left");
        // At 50 s the 45 s timeout is over, so the pace of 99/50 ≈ 2.0/s decides, and 1 item left
        // shows as 0:01.
        QTest::newRow("its timeout has passed") << RunPace{99, 100, 50.0, 10, 45.0, 0.0}
                                                << QStringLiteral("2.0 items/s, about 0:01 left");
        // No item has ended after 5.0 s, so only the timeout speaks: 45 − 5 = 40 s.
        QTest::newRow("all in flight, none ended")
            << RunPace{0, 5, 5.0, 10, 45.0, 0.0} << QStringLiteral("about 0:40 left");
        QTest::newRow("more waiting than in flight, none ended")
            << RunPace{0, 50, 5.0, 10, 45.0, 0.0} << QString();
        QTest::newRow("bound unknown") << RunPace{0, 5, 5.0, 10, 0.0, 0.0} << QString();
    }

    void timeLeftCountsPendingTimeouts()
    {
        QFETCH(tessival::ui::RunPace, pace);
        QTEST(tessival::ui::RateText(pace), "text");
    }
};

QTEST_MAIN(RunSummaryTest)
#include "RunSummaryTest.moc"
