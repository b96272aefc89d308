#include "ui/Ipv4Edit.h"

#include "ui/UiHooks.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

using tessival::ui::Ipv4Edit;

namespace {

// Keys as a user types them into the focused part; "<" is Backspace, ">" the right arrow,
// "^" the left arrow.
void Type(const QString& keys)
{
    for (const QChar key : keys) {
        QWidget* focused = QApplication::focusWidget();
        if (key == QLatin1Char('<'))
            QTest::keyClick(focused, Qt::Key_Backspace);
        else if (key == QLatin1Char('>'))
            QTest::keyClick(focused, Qt::Key_Right);
        else if (key == QLatin1Char('^'))
            QTest::keyClick(focused, Qt::Key_Left);
        else
            QTest::keyClick(focused, key.toLatin1());
    }
}

int FocusedPart(const Ipv4Edit& edit)
{
    for (int i = 0; i < 4; ++i)
        if (edit.Part(i)->hasFocus())
            return i;
    return -1;
}

} // namespace

class Ipv4EditTest final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        edit_ = std::make_unique<Ipv4Edit>();
        edit_->SetAddress(0xC0A80064); // the add dialog's 192.168.0.100
        edit_->show();
        QVERIFY(QTest::qWaitForWindowExposed(edit_.get()));
        QApplication::setActiveWindow(edit_.get());
        edit_->Part(0)->setFocus();
        edit_->Part(0)->selectAll();
    }
    void cleanup() { edit_.reset(); }

    void typingFillsThePartsInOrder_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("focusedPart");
        // Typed over the first part, all of it selected, as after a click and select-all.
        QTest::newRow("dots move on") << "10.20.30.40"
                                      << "10.20.30.40" << 3;
        QTest::newRow("three digits move on, the dot after is taken") << "192.168.0.1"
                                                                      << "192.168.0.1" << 3;
        QTest::newRow("a value that cannot grow moves on") << "30.26.7"
                                                           << "30.26.7.100" << 2;
        QTest::newRow("right arrow at the end moves on") << "1>2>3>4"
                                                         << "1.2.3.4" << 3;
        QTest::newRow("backspace at a part's start goes back") << "12.<<<5"
                                                               << "15.0.0.100" << 0;
        QTest::newRow("left arrow at a part's start goes back") << "1.2^^9"
                                                                << "19.2.0.100" << 0;
        QTest::newRow("a dot on an empty part waits") << "1.<.2"
                                                      << "1.2.0.100" << 1;
    }
    void typingFillsThePartsInOrder()
    {
        QFETCH(QString, keys);
        QFETCH(QString, address);
        QFETCH(int, focusedPart);
        Type(keys);
        QCOMPARE(edit_->Text(), address);
        QCOMPARE(FocusedPart(*edit_), focusedPart);
        QVERIFY(edit_->IsValid());
    }

    void pastingADottedAddressFillsEveryPart()
    {
        edit_->Part(2)->setFocus();
        QApplication::clipboard()->setText(QStringLiteral(" 172.16.5.4\n"));
        QTest::keyClick(edit_->Part(2), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit_->Text(), QStringLiteral("172.16.5.4"));
        QCOMPARE(edit_->Address(), 0xAC100504u);

        // A plain number goes into the part; text that is no address changes nothing.
        edit_->Part(1)->setFocus();
        edit_->Part(1)->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("99"));
        QTest::keyClick(edit_->Part(1), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit_->Text(), QStringLiteral("172.99.5.4"));
        QVERIFY(!edit_->FillFromText(QStringLiteral("proxy.example:80")));
        QVERIFY(!edit_->FillFromText(QStringLiteral("1.2.3.4.5")));
        QCOMPARE(edit_->Text(), QStringLiteral("172.99.5.4"));
    }

    void anInvalidPartIsMarkedAndKeptAsTyped()
    {
        Type(QStringLiteral("256"));
        QCOMPARE(edit_->Part(0)->text(), QStringLiteral("256"));
        QCOMPARE(FocusedPart(*edit_), 0); // stays for the user to mend
        QCOMPARE(edit_->InvalidPart(), std::optional<int>(0));
        QVERIFY(edit_->Part(0)->property("invalid").toBool());
        QVERIFY(edit_->Part(0)->palette().color(QPalette::Text) !=
                edit_->Part(1)->palette().color(QPalette::Text));

        QStringList messages;
        tessival::ui::UiTestHooks hooks;
        hooks.message = [&messages](const QString& text) { messages << text; };
        const tessival::ui::ScopedUiTestHooks installed(std::move(hooks));
        QVERIFY(!edit_->ConfirmValid());
        QCOMPARE(messages, QStringList({"Please enter an integer between 0 and 255."}));

        Type(QStringLiteral("<"));
        QVERIFY(edit_->IsValid());
        QVERIFY(!edit_->Part(0)->property("invalid").toBool());
        QVERIFY(edit_->ConfirmValid());
        QCOMPARE(messages.size(), 1);
    }

private:
    std::unique_ptr<Ipv4Edit> edit_;
};

QTEST_MAIN(Ipv4EditTest)
#include "Ipv4EditTest.moc"
