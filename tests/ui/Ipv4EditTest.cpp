#include "ui/widgets/Ipv4Edit.h"

#include "core/ProxyServer.h"
#include "ui/ProxyServerDialog.h"
#include "ui/widgets/UiHooks.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using tessival::ui::Ipv4Edit;

namespace {

// Keys as a user types them into the focused part; "<" is Backspace, ">" the right arrow,
// "^" the left arrow.
void Type(const QString& keys)
{
    // Each character becomes one key click, so "10.20" is five clicks, and the three marker
    // characters can never be typed as text.
    for (const QChar key : keys) {
        // Focus is read again for every key because the field moves focus between parts while
        // typing, and the next key must go to the part that now has focus.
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

// Returns the index of the part that has keyboard focus, or -1 when focus is outside all four
// parts.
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
        // Waits until the window is on screen, so focus requests and key clicks reach a live
        // widget.
        QVERIFY(QTest::qWaitForWindowExposed(edit_.get()));
        // Without an active window, setFocus does not give keyboard focus, hasFocus stays false
        // and key clicks sent to the focus widget have nowhere to go.
        QApplication::setActiveWindow(edit_.get());
        edit_->Part(0)->setFocus();
        // With all of "192" selected, the first typed digit replaces the whole part instead of
        // being added to it.
        edit_->Part(0)->selectAll();
    }
    void cleanup() { edit_.reset(); }

    void typingFillsThePartsInOrder_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("address");
        // The index of the part that should have focus once every key has been typed.
        QTest::addColumn<int>("focusedPart");
        // Typed over the first part, all of it selected, as after a click and select-all.
        QTest::newRow("dots move on") << "10.20.30.40"
                                      << "10.20.30.40" << 3;
        // "192" fills the first part and moves focus on, and the dot typed right after is absorbed
        // instead of skipping the second part.
        QTest::newRow("three digits move on, the dot after is taken") << "192.168.0.1"
                                                                      << "192.168.0.1" << 3;
        // Only three parts are typed, so the fourth keeps the 100 from init and focus stays on the
        // third part.
        QTest::newRow("a short part waits for its dot") << "30.26.7"
                                                        << "30.26.7.100" << 2;
        QTest::newRow("right arrow at the end moves on") << "1>2>3>4"
                                                         << "1.2.3.4" << 3;
        // "12." moves to the second part with "168" selected, and the first Backspace empties it.
        // The second Backspace, at the start of the empty part, moves back and deletes the "2".
        // "5" then makes "15". The emptied second part appears as 0 in the text.
        QTest::newRow("backspace at an empty part's start takes the digit before")
            << "12.<<5"
            << "15.0.0.100" << 0;
        // The second part holds "5", "^" puts the cursor at its start, and "<" returns to the
        // first part without deleting anything. "3" makes "123", a full part, so focus moves on to
        // part 1.
        QTest::newRow("backspace at a filled part's start only goes back") << "12.5^<3"
                                                                           << "123.5.0.100" << 1;
        // The first "^" reaches the start of the second part and the second "^" goes back to the
        // end of the first, so "9" makes "19". Two digits do not move on, so focus stays on part
        // 0.
        QTest::newRow("left arrow at a part's start goes back") << "1.2^^9"
                                                                << "19.2.0.100" << 0;
        // After "<" empties the second part, the dot leaves focus there, so "2" still lands in the
        // second part.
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
        // Every row has to end with a valid address, whatever editing path its keys took.
        QVERIFY(edit_->IsValid());
    }

    // A fresh field, clicked before or after the first part's 0 (no selection).
    void typingIntoAFreshField_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("focusedPart");
        // The number of InputRefused signals the keys should cause.
        QTest::addColumn<int>("refused");
        QTest::newRow("before the 0") << 0 << "127.0.0.1"
                                      << "127.0.0.1" << 3 << 0;
        QTest::newRow("after the 0") << 1 << "127.0.0.1"
                                     << "127.0.0.1" << 3 << 0;
        QTest::newRow("a 0 typed over the 0") << 1 << "0.10.0.8"
                                              << "0.10.0.8" << 3 << 0;
        // The third "0" would make 300, so it is refused. It is not carried into the next part,
        // and focus stays on part 0.
        QTest::newRow("over 255 is refused, not split") << 1 << "300"
                                                        << "30.0.0.0" << 0 << 1;
        // "26" then "0" is refused once, Backspace leaves "2" and "5" makes "25", so a refused
        // part can still be edited normally.
        QTest::newRow("260 is refused, the part can still be mended") << 1 << "260<5"
                                                                      << "25.0.0.0" << 0 << 1;
        // The two left arrows put the cursor before "12", so "9" would make 912. That is refused
        // and the part keeps "12".
        QTest::newRow("a leading digit past 255 is refused") << 1 << "12^^9"
                                                             << "12.0.0.0" << 0 << 1;
        // "255" moves on and "1" fills the second part. The arrows lead back into the first part,
        // and "7" replaces all of "255" instead of being refused, so no refusal is counted.
        QTest::newRow("a digit typed into a full part replaces it") << 1 << "255.1^^^^7"
                                                                    << "7.1.0.0" << 0 << 0;
    }
    void typingIntoAFreshField()
    {
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        QFETCH(QString, address);
        QFETCH(int, focusedPart);
        QFETCH(int, refused);
        // An all-zero address leaves each part showing 0, which the rows type over.
        edit_->SetAddress(0);
        // Clears init's selection, so the tested case is a plain cursor before or after the 0.
        edit_->Part(0)->deselect();
        edit_->Part(0)->setCursorPosition(cursor);
        QSignalSpy refusals(edit_.get(), &Ipv4Edit::InputRefused);
        Type(keys);
        QCOMPARE(edit_->Text(), address);
        QCOMPARE(FocusedPart(*edit_), focusedPart);
        QCOMPARE(refusals.size(), refused);
        QVERIFY(edit_->IsValid());
    }

    void digitsPastTheLimitAreRefusedVisibly()
    {
        edit_->SetAddress(0);
        edit_->Part(1)->setFocus();
        edit_->Part(1)->selectAll();
        QSignalSpy refusals(edit_.get(), &Ipv4Edit::InputRefused);
        // With the cursor before "25", the 9 would make 925, which is over 255.
        Type(QStringLiteral("25^^9")); // "925" is over 255
        QCOMPARE(edit_->Part(1)->text(), QStringLiteral("25"));
        QCOMPARE(refusals.size(), 1);
        // The first argument of the signal is the index of the refused part, here 1.
        QCOMPARE(refusals.front().front().toInt(), 1);
        QVERIFY(edit_->Part(1)->property("refused").toBool());
        // The refused part is shown by a different Base colour than its untouched neighbour.
        QVERIFY(edit_->Part(1)->palette().color(QPalette::Base) !=
                edit_->Part(2)->palette().color(QPalette::Base));
        // Together with the 600 ms check further down, the refused mark must outlast a short look
        // yet clear within five seconds with no further typing.
        QTRY_VERIFY_WITH_TIMEOUT(!edit_->Part(1)->property("refused").toBool(), 5000);
        QCOMPARE(edit_->Part(1)->palette().color(QPalette::Base),
                 edit_->Part(2)->palette().color(QPalette::Base));
    }

    // As a user does it: a click into a part, then the whole address typed, every key sent to
    // the part that was clicked (as QTest and input methods may) or to the focused one.
    void clickThenTypeReplacesWhatWasThere_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<bool>("toFocused");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("address");
        QTest::newRow("first part, keys to the clicked part") << 0 << false << "127.0.0.1"
                                                              << "127.0.0.1";
        QTest::newRow("first part, keys to the focus") << 0 << true << "127.0.0.1"
                                                       << "127.0.0.1";
        // Clicking the third part and typing "5.6" replaces its 0 with 5, and the dot moves on to
        // the fourth part for the 6.
        QTest::newRow("third part") << 2 << true << "5.6"
                                    << "192.168.5.6";
        QTest::newRow("last part, a full 100 replaced") << 3 << true << "7"
                                                        << "192.168.0.7";
    }
    void clickThenTypeReplacesWhatWasThere()
    {
        QFETCH(int, clicked);
        QFETCH(bool, toFocused);
        QFETCH(QString, keys);
        QFETCH(QString, address);
        QLineEdit* part = edit_->Part(clicked);
        // Off centre, where a click would put the cursor inside the number.
        QTest::mouseClick(part, Qt::LeftButton, {},
                          QPoint(part->width() / 2 + 2, part->height() / 2));
        QVERIFY(part->hasFocus());
        // An off-centre click must still select the whole part, so typed text replaces it instead
        // of being inserted.
        QCOMPARE(part->selectedText(), part->text());
        // A null widget makes QTest send keys to the focused widget. Sending every key to the
        // clicked part instead checks that the field forwards keys to whichever part now has
        // focus.
        QTest::keyClicks(toFocused ? nullptr : static_cast<QWidget*>(part), keys);
        QCOMPARE(edit_->Text(), address);
        QVERIFY(edit_->IsValid());
    }

    void overTheLimitIsRefusedWithAMarkThatStays()
    {
        edit_->SetAddress(0);
        QTest::mouseClick(edit_->Part(0), Qt::LeftButton);
        QSignalSpy refusals(edit_.get(), &Ipv4Edit::InputRefused);
        // "30" is taken, and the last "0" would make 300, so it is refused once.
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("300"));
        QCOMPARE(edit_->Part(0)->text(), QStringLiteral("30"));
        QCOMPARE(refusals.size(), 1);
        // Still marked after a user would have looked: a red part, a reason in its tip.
        QTest::qWait(600);
        QVERIFY(edit_->Part(0)->property("refused").toBool());
        QVERIFY(edit_->Part(0)->palette().color(QPalette::Base) !=
                edit_->Part(1)->palette().color(QPalette::Base));
        // The tooltip gives the reason for the refusal.
        QCOMPARE(edit_->Part(0)->toolTip(), QStringLiteral("A part of an address is 0 to 255"));
        // The next digit the part takes clears it.
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("5"));
        // Backspace leaves "3", and "5" is a digit the part accepts, which removes both the
        // refused property and the colour.
        QCOMPARE(edit_->Part(0)->text(), QStringLiteral("35"));
        QVERIFY(!edit_->Part(0)->property("refused").toBool());
        QCOMPARE(edit_->Part(0)->palette().color(QPalette::Base),
                 edit_->Part(1)->palette().color(QPalette::Base));
    }

    // The walk-through that found the field changing typed input, in the edit dialog.
    void theEditDialogKeepsWhatIsTyped()
    {
        tessival::ProxyServer initial;
        initial.type = "HTTP";
        initial.address = 0xC0A80064;
        initial.port = 80;
        tessival::ui::ProxyServerDialog dialog(QStringLiteral("Edit Proxy Server"), initial);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        // The dialog's field is found by its object name "address".
        auto* address = dialog.findChild<Ipv4Edit*>(QStringLiteral("address"));
        QVERIFY(address);
        QTest::mouseClick(address->Part(0), Qt::LeftButton);
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("127.0.0.1"));
        QCOMPARE(address->Text(), QStringLiteral("127.0.0.1"));
        // A second visit: click the second part, type over it, Tab on, the rest stays.
        QTest::mouseClick(address->Part(1), Qt::LeftButton);
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("255"));
        // "255" fills the second part and moves focus on, but the third and fourth parts keep 0
        // and 1.
        QCOMPARE(address->Text(), QStringLiteral("127.255.0.1"));
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
        // Tab leaves the field, even though focus sat on the third part after the full second
        // part.
        QVERIFY(!address->Part(2)->hasFocus() && !address->Part(3)->hasFocus());
        // 0x7F, 0xFF, 0x00 and 0x01 are 127, 255, 0 and 1, so the numeric value matches the text.
        QCOMPARE(address->Address(), 0x7FFF0001u);
    }

    void tabLeavesTheField()
    {
        QWidget form;
        // The line edits, the field and the layout are children of form, so they are destroyed
        // when form goes out of scope.
        auto* before = new QLineEdit(&form);
        auto* edit = new Ipv4Edit(&form);
        auto* after = new QLineEdit(&form);
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(before);
        layout->addWidget(edit);
        layout->addWidget(after);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QApplication::setActiveWindow(&form);

        // Tab from any part goes to the next widget and Shift+Tab to the previous one, so the
        // parts never take Tab focus from each other.
        for (int part = 0; part < 4; ++part) {
            edit->Part(part)->setFocus();
            QTest::keyClick(edit->Part(part), Qt::Key_Tab);
            QVERIFY2(after->hasFocus(), qPrintable(QStringLiteral("Tab from part %1").arg(part)));
            edit->Part(part)->setFocus();
            QTest::keyClick(edit->Part(part), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(before->hasFocus(),
                     qPrintable(QStringLiteral("Shift+Tab from part %1").arg(part)));
        }
        QTest::keyClick(before, Qt::Key_Tab);
        // Entering the field with Tab lands on its first part.
        QVERIFY(edit->Part(0)->hasFocus());
    }

    void pastingAnAddressWithAPortFillsTheFormsPort()
    {
        tessival::ProxyServer initial;
        initial.type = "HTTP";
        initial.address = 0xC0A80064;
        initial.port = 80;
        tessival::ui::ProxyServerDialog dialog(QStringLiteral("Add Proxy Server"), initial);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        auto* address = dialog.findChild<Ipv4Edit*>(QStringLiteral("address"));
        auto* port = dialog.findChild<QLineEdit*>(QStringLiteral("port"));
        QVERIFY(address && port);

        address->Part(1)->setFocus();
        // The trailing newline must be ignored. The ":3128" goes to the dialog's port field, not
        // into the address.
        QApplication::clipboard()->setText(QStringLiteral("127.0.0.9:3128\n"));
        QTest::keyClick(address->Part(1), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(address->Text(), QStringLiteral("127.0.0.9"));
        QCOMPARE(port->text(), QStringLiteral("3128"));

        // A bad port or a short address fills nothing, and is refused visibly.
        QSignalSpy refusals(address, &Ipv4Edit::InputRefused);
        // In order: a port above the 16-bit range, an empty port, an address with only two parts,
        // and a port with a sign. Each must leave both fields as they were.
        for (const char* bad : {"127.0.0.8:70000", "127.0.0.8:", "127.0:8080", "1.2.3.4:+5"}) {
            QApplication::clipboard()->setText(QString::fromLatin1(bad));
            QTest::keyClick(address->Part(1), Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(address->Text(), QStringLiteral("127.0.0.9"));
            QCOMPARE(port->text(), QStringLiteral("3128"));
        }
        // One refusal for each of the four bad pastes.
        QCOMPARE(refusals.size(), 4);
    }

    void pastingADottedAddressFillsEveryPart()
    {
        edit_->Part(2)->setFocus();
        // The leading space and trailing newline are trimmed, and the full address fills all four
        // parts even though the paste targets the third part.
        QApplication::clipboard()->setText(QStringLiteral(" 172.16.5.4\n"));
        QTest::keyClick(edit_->Part(2), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit_->Text(), QStringLiteral("172.16.5.4"));
        // 0xAC and 0x10 are 172 and 16, so the numeric value matches 172.16.5.4.
        QCOMPARE(edit_->Address(), 0xAC100504u);

        // A plain number goes into the part; text that is no address changes nothing.
        edit_->Part(1)->setFocus();
        edit_->Part(1)->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("99"));
        QTest::keyClick(edit_->Part(1), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit_->Text(), QStringLiteral("172.99.5.4"));
        // Neither a host name with a port nor five dotted numbers is an address, so both return
        // false and leave the parts unchanged.
        QVERIFY(!edit_->FillFromText(QStringLiteral("proxy.example:80")));
        QVERIFY(!edit_->FillFromText(QStringLiteral("1.2.3.4.5")));
        QCOMPARE(edit_->Text(), QStringLiteral("172.99.5.4"));
    }

    void anInvalidPartIsMarkedAndKeptAsPasted()
    {
        QApplication::clipboard()->setText(QStringLiteral("256"));
        // init left the first part focused and selected, so the paste replaces "192".
        QTest::keyClick(edit_->Part(0), Qt::Key_V, Qt::ControlModifier);
        // Unlike a typed digit, a pasted 256 is kept as it is and marked invalid instead of
        // refused.
        QCOMPARE(edit_->Part(0)->text(), QStringLiteral("256"));
        QCOMPARE(FocusedPart(*edit_), 0); // stays for the user to mend
        QCOMPARE(edit_->InvalidPart(), std::optional<int>(0));
        QVERIFY(edit_->Part(0)->property("invalid").toBool());
        QVERIFY(edit_->Part(0)->palette().color(QPalette::Text) !=
                edit_->Part(1)->palette().color(QPalette::Text));

        QStringList messages;
        tessival::ui::UiTestHooks hooks;
        // The hook's message callback collects each message that ConfirmValid reports, so the test
        // can compare the text.
        hooks.message = [&messages](const QString& text) { messages << text; };
        const tessival::ui::ScopedUiTestHooks installed(std::move(hooks));
        // ConfirmValid returns false while a part is out of range and reports exactly one message.
        QVERIFY(!edit_->ConfirmValid());
        QCOMPARE(messages, QStringList({"Please enter an integer between 0 and 255."}));

        // Backspace leaves "25", which is in range and clears the invalid mark.
        Type(QStringLiteral("<"));
        QVERIFY(edit_->IsValid());
        QVERIFY(!edit_->Part(0)->property("invalid").toBool());
        QVERIFY(edit_->ConfirmValid());
        // ConfirmValid on a valid field adds no message.
        QCOMPARE(messages.size(), 1);
    }

private:
    // Created in init and reset in cleanup, so each test slot gets a new field and no state
    // carries over.
    std::unique_ptr<Ipv4Edit> edit_;
};

// Creates the QApplication that the widgets, focus and clipboard need, and runs each slot between
// init and cleanup.
QTEST_MAIN(Ipv4EditTest)
#include "Ipv4EditTest.moc"
