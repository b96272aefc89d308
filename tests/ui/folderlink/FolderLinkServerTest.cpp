// The desktop program's folder socket against clients that break its protocol: each gets an
// error and is closed; the window, its state and the next client are unharmed.
#include "ui/folderlink/FolderLinkServer.h"

#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/FolderLinkProtocol.h"
#include "core/SettingsFile.h"
#include "support/TempDir.h"

#include <QLocalSocket>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <random>

using namespace tessival;
using namespace tessival::ui;

namespace {

// The server on a fresh folder, its window and a state of one entry.
struct Desktop {
    // Holds the socket the server listens on; each Desktop has its own folder, so rows never share
    // a server.
    test::TempDir folder;
    AppState state;
    QWidget window;
    std::unique_ptr<FolderLinkServer> server;

    Desktop()
    {
        // One entry is loaded before the server exists, so a message that changed the state would
        // change its encoded settings.
        state.doc.Store().AddLoaded(test::MakeProxy("127.0.0.1", 3128));
        server = std::make_unique<FolderLinkServer>(state, window, folder.Path());
    }
    QString Socket() const
    {
        // The path clients connect to, derived from the same folder the server was given.
        return QString::fromStdString(FolderLinkSocket(folder.Path()).string());
    }
};

// Sends `bytes` and collects what comes back until the server closes the connection.
QByteArray Exchange(const QString& path, const QByteArray& bytes, bool* closed)
{
    QLocalSocket client;
    client.connectToServer(path);
    // A marker text instead of a failure, so the caller's checks on the answer report it.
    if (!client.waitForConnected(5000))
        return "not connected";
    QByteArray answer;
    // Collects answers as they arrive, since the server may write before it closes.
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { answer += client.readAll(); });
    client.write(bytes);
    *closed =
        QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 10000);
    // Whatever was still buffered when the close was seen.
    answer += client.readAll();
    return answer;
}

// Reads a "state N" answer from `client`; the settings-file bytes, or nothing.
std::optional<std::string> ReadState(QLocalSocket& client)
{
    // A state answer is a line "state N" followed by exactly N bytes of settings.
    if (!QTest::qWaitFor([&] { return client.canReadLine(); }, 5000))
        return std::nullopt;
    const QByteArray line = client.readLine().trimmed();
    if (!line.startsWith("state "))
        return std::nullopt;
    // mid(6) skips "state "; for "state 42" the size is 42.
    const qint64 size = line.mid(6).toLongLong();
    // Waits for the whole body, which can arrive after the header line.
    if (!QTest::qWaitFor([&] { return client.bytesAvailable() >= size; }, 5000))
        return std::nullopt;
    return client.read(size).toStdString();
}

QByteArray LastLine(QByteArray answer)
{
    // The trailing newline is dropped first so that "ok\nerror x\n" gives "error x" and not an
    // empty line.
    answer.chop(answer.endsWith('\n') ? 1 : 0);
    return answer.mid(answer.lastIndexOf('\n') + 1);
}

} // namespace

class FolderLinkServerTest final : public QObject {
    Q_OBJECT

private slots:
    // Each row breaks the protocol in another way; every one must end in an error line and a
    // closed connection.
    void hostileMessagesGetAnErrorAndHarmNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("unknown line, then a read") << QByteArray("bogus\nread\n");
        QTest::newRow("unreadable checkin size, then a read")
            << QByteArray("checkout\ncheckin x\nread\n");
        QTest::newRow("checkin without a checkout") << QByteArray("checkin 3\n0\r\n");
        // 17179869184 is 2^34, more than a 32-bit count can hold.
        QTest::newRow("checkin beyond any real state")
            << QByteArray("checkout\ncheckin 17179869184\n");
        QTest::newRow("unknown run") << QByteArray("run format-disk\n");
        // 8192 bytes with no newline at all.
        QTest::newRow("line without end") << QByteArray(8192, 'r');
        // A fixed seed makes the same noise on every run.
        std::mt19937 random(24);
        QByteArray noise(256 * 1024, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());
        QTest::newRow("256 KiB of random bytes") << noise;
    }

    void hostileMessagesGetAnErrorAndHarmNothing()
    {
        QFETCH(QByteArray, bytes);
        Desktop desktop;
        std::string error;
        QVERIFY2(desktop.server->Listen(&error), error.c_str());
        // The state encoded before the exchange, to be compared with the state after it and with
        // what a later read returns.
        const std::string before = EncodeSettings(desktop.state);

        bool closed = false;
        const QByteArray answer = Exchange(desktop.Socket(), bytes, &closed);
        QVERIFY(closed);
        // Only the last line must be an error; earlier lines may be real answers, such as to a
        // read.
        QVERIFY2(LastLine(answer).startsWith("error "), answer.right(200).constData());

        // Still answering, with the state as it was, and taking input.
        QCOMPARE(EncodeSettings(desktop.state), before);
        QVERIFY(desktop.window.isEnabled());
        // A second client on the same server must still be served with the unchanged state.
        QLocalSocket next;
        next.connectToServer(desktop.Socket());
        QVERIFY(next.waitForConnected(5000));
        next.write("read\n");
        const auto state = ReadState(next);
        QVERIFY(state && *state == before);
    }

    void aGarbageCheckinIsRefusedAndChangesNothing()
    {
        Desktop desktop;
        std::string error;
        QVERIFY2(desktop.server->Listen(&error), error.c_str());
        const std::string before = EncodeSettings(desktop.state);

        bool closed = false;
        const QByteArray answer =
            Exchange(desktop.Socket(), "checkout\ncheckin 11\nnot a state", &closed);
        QVERIFY(closed);
        // The checkout was answered with the state before the refusal.
        QVERIFY2(answer.startsWith("state "), answer.constData());
        QCOMPARE(LastLine(answer), QByteArray("error the state could not be read; nothing was "
                                              "changed"));
        QCOMPARE(EncodeSettings(desktop.state), before);
        QVERIFY(desktop.window.isEnabled());
    }

    void aWholeCheckinIsTakenAndConfirmed()
    {
        Desktop desktop;
        std::string error;
        QVERIFY2(desktop.server->Listen(&error), error.c_str());
        QLocalSocket client;
        client.connectToServer(desktop.Socket());
        QVERIFY(client.waitForConnected(5000));
        client.write("checkout\n");
        const auto bytes = ReadState(client);
        QVERIFY(bytes);
        // While a client holds a checkout, the window is disabled.
        QVERIFY(QTest::qWaitFor([&] { return !desktop.window.isEnabled(); }, 5000));
        AppState changed;
        QVERIFY(DecodeSettings(*bytes, changed));
        changed.doc.Store().AddLoaded(test::MakeProxy("127.0.0.2", 8080));
        const std::string encoded = EncodeSettings(changed);
        // The size in the header must equal the encoded byte count that follows.
        client.write("checkin " + QByteArray::number(qulonglong(encoded.size())) + "\n" +
                     QByteArray::fromStdString(encoded));
        QVERIFY(QTest::qWaitFor([&] { return client.canReadLine(); }, 5000));
        QCOMPARE(client.readLine(), QByteArray("ok\n"));
        // The checked-in state now has two entries, and the window is enabled again.
        QCOMPARE(desktop.state.doc.Store().Count(), std::size_t(2));
        QVERIFY(desktop.window.isEnabled());
    }
};

QTEST_MAIN(FolderLinkServerTest)
#include "FolderLinkServerTest.moc"
