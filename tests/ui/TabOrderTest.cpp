/*
 * Tests that Tab in each dialog visits every field once, in reading order, and comes back to where
 * it started. Each data row holds a DialogMaker that builds one dialog, including one per options
 * page. The test sizes, shows and activates the dialog and then walks Tab with WalkTab, which uses
 * StopOf to count an Ipv4Edit and its inner fields as one stop. It then checks that the walk came
 * back, that every widget TabStop accepts was reached, and that each step satisfies ReadsOn.
 */
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "ui/AboutDialog.h"
#include "ui/JobMonitorWindow.h"
#include "ui/ProxyServerDialog.h"
#include "ui/bars/ScanTaskDialog.h"
#include "ui/bars/WebResourceDialog.h"
#include "ui/export/ExportCommand.h"
#include "ui/options/CheckResourceDialog.h"
#include "ui/options/OptionsDialog.h"
#include "ui/options/OptionsValues.h"
#include "ui/widgets/Ipv4Edit.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <functional>
#include <memory>

using namespace tessival;
using namespace tessival::ui;

namespace {

using DialogMaker = std::function<std::unique_ptr<QDialog>()>;

// What Tab can stop at in the dialog as it is shown; an address field counts once, as one stop.
bool TabStop(const QWidget& widget, const QWidget& dialog)
{
    // A widget is a stop only if it takes Tab focus, is enabled, is visible within the dialog and
    // has no focus proxy; with a proxy set, the proxy receives the focus instead.
    if ((widget.focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !widget.isEnabled() ||
        !widget.isVisibleTo(&dialog) || widget.focusProxy() != nullptr)
        return false;
    // A widget inside an Ipv4Edit is not a stop of its own, because the Ipv4Edit stands for it.
    for (const QWidget* up = widget.parentWidget(); up && up != &dialog; up = up->parentWidget()) {
        if (qobject_cast<const Ipv4Edit*>(up))
            return false;
    }
    return true;
}

QWidget* StopOf(QWidget* focused)
{
    // This climbs from the focused widget to the nearest enclosing Ipv4Edit, if there is one.
    for (QWidget* up = focused; up; up = up->parentWidget()) {
        if (auto* address = qobject_cast<Ipv4Edit*>(up))
            return address;
    }
    return focused;
}

// The stops Tab visits from the focus it starts at until it comes back there, or until it
// returns anywhere else or stays put for good (`cameBack` false). A few presses within one
// stop are its own (a label's links).
QList<QWidget*> WalkTab(bool& cameBack)
{
    QWidget* start = StopOf(QApplication::focusWidget());
    QList<QWidget*> walk{start};
    cameBack = false;
    int inPlace = 0;
    // The walk stops after at most 200 presses, or after 5 presses in a row that stay at the same
    // stop.
    for (int press = 0; press < 200 && inPlace < 5; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = StopOf(QApplication::focusWidget());
        // inPlace counts consecutive presses that end on the stop reached last, and it resets to 0
        // when the focus moves on.
        inPlace = now == walk.constLast() ? inPlace + 1 : 0;
        if (inPlace > 0)
            continue;
        cameBack = now == start;
        // Returning to any earlier stop other than the start ends the walk with cameBack false.
        if (cameBack || walk.contains(now))
            break;
        walk << now;
    }
    cameBack = cameBack || (walk.size() == 1 && inPlace > 0); // the dialog's only stop
    return walk;
}

QString NameOf(const QWidget* widget)
{
    // The class name, plus any non-empty text property, makes failure messages readable.
    QString name = QString::fromLatin1(widget->metaObject()->className());
    const QVariant text = widget->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        name += QLatin1Char(' ') + text.toString();
    return name;
}

// Left to right along a row, then down: `next` must not sit above `from`, nor to its left on
// the same row.
bool ReadsOn(const QWidget& from, const QWidget& next, const QWidget& dialog)
{
    const QRect a(from.mapTo(&dialog, QPoint()), from.size());
    const QRect b(next.mapTo(&dialog, QPoint()), next.size());
    // Rectangles share a row when their vertical spans overlap. For example, tops 10 and 20 with
    // bottoms 30 and 40 overlap, so next must then lie further right or lower.
    const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
    if (sameRow)
        return b.left() > a.left() || b.top() > a.top();
    return b.top() > a.top();
}

std::unique_ptr<QDialog> Options(int page)
{
    // A single static AppState serves every options dialog built here.
    static AppState state;
    OptionsValues values = CollectOptions(state);
    // The optional option groups are filled with default values before the dialog is built from
    // them.
    values.trust.emplace();
    values.history.emplace();
    values.serve.emplace();
    values.refresh.emplace();
    auto dialog = std::make_unique<OptionsDialog>(values);
    dialog->ShowPage(page);
    return dialog;
}

} // namespace

// Registering the maker type lets it serve as a QTest data column.
Q_DECLARE_METATYPE(DialogMaker)

class TabOrderTest final : public QObject {
    Q_OBJECT

private slots:
    // Every field of every dialog is one Tab stop, visited once, in reading order; Tab from the
    // last comes back to the first.
    void tabWalksEveryDialogInReadingOrder_data()
    {
        QTest::addColumn<DialogMaker>("make");
        QTest::newRow("add proxy server") << DialogMaker([] {
            return std::make_unique<ProxyServerDialog>(QStringLiteral("Add Proxy Server"),
                                                       test::MakeProxy("127.0.0.1", 3128));
        });
        QTest::newRow("web resource")
            << DialogMaker([] { return std::make_unique<WebResourceDialog>(); });
        QTest::newRow("scan task")
            << DialogMaker([] { return std::make_unique<ScanTaskDialog>(); });
        QTest::newRow("check resource")
            << DialogMaker([] { return std::make_unique<CheckResourceDialog>(); });
        QTest::newRow("about") << DialogMaker([] { return std::make_unique<AboutDialog>(); });
        QTest::newRow("export") << DialogMaker([] { return std::make_unique<ExportDialog>(); });
        QTest::newRow("run progress")
            << DialogMaker([] { return std::make_unique<JobMonitorWindow>(); });
        // The names are matched to page numbers only to label the rows.
        const char* const pages[] = {"general", "check", "download", "scan", "trust", "serve"};
        for (int page = 0; page < OptionsDialog::PageCount; ++page) {
            QTest::newRow(qPrintable(QStringLiteral("options: ") + QLatin1String(pages[page])))
                << DialogMaker([page] { return Options(page); });
        }
    }
    void tabWalksEveryDialogInReadingOrder()
    {
        QFETCH(DialogMaker, make);
        std::unique_ptr<QDialog> dialog = make();
        // The dialog is at least 640×480, so the geometry used by ReadsOn comes from a laid-out
        // dialog.
        dialog->resize(dialog->sizeHint().expandedTo(QSize(640, 480)));
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        // When no widget has focus after activation, one Tab moves it from the dialog itself to
        // the first stop.
        if (QApplication::focusWidget() == nullptr)
            QTest::keyClick(dialog.get(), Qt::Key_Tab); // from the dialog itself to a stop
        QVERIFY(QApplication::focusWidget() != nullptr);

        bool cameBack = false;
        const QList<QWidget*> walk = WalkTab(cameBack);
        QStringList names;
        for (const QWidget* stop : walk)
            names << NameOf(stop);
        const QString order = names.join(QStringLiteral(" > "));
        QVERIFY2(cameBack, qPrintable(QStringLiteral("Tab never came back: ") + order));

        QStringList missed;
        // Each child widget that qualifies as a stop must appear in the walk.
        for (QWidget* widget : dialog->findChildren<QWidget*>()) {
            if (TabStop(*widget, *dialog) && !walk.contains(widget))
                missed << NameOf(widget);
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("not reached: ") +
                                              missed.join(QStringLiteral(", ")) + " in " + order));
        // Each consecutive pair of stops must read on, left to right and then down.
        for (qsizetype i = 1; i < walk.size(); ++i) {
            QVERIFY2(ReadsOn(*walk[i - 1], *walk[i], *dialog),
                     qPrintable(QStringLiteral("goes back from %1 to %2 in %3")
                                    .arg(names[i - 1], names[i], order)));
        }
    }
};

QTEST_MAIN(TabOrderTest)
#include "TabOrderTest.moc"
