/*
 * Listens on the folder's local socket so that other processes of the same user can reach the open
 * window. Each connection sends newline-ended requests and gets its answers one at a time. "read"
 * returns the encoded state. "checkout" hands the state out and disables the window until the same
 * socket sends "checkin <size>" plus the new bytes, disconnects or is refused. "raise" brings the
 * window forward, and "run" starts a check, download or scan and answers with its tallies. Busy
 * allows one holder at a time, and HandToOpenWindow is the client side of "raise".
 */
#include "ui/folderlink/FolderLinkServer.h"

#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "core/AppState.h"
#include "core/FolderLinkProtocol.h"
#include "core/OptionRegistry.h"
#include "core/SettingsFile.h"
#include "harvest/DownloadRun.h"
#include "harvest/SourceDownload.h"
#include "scan/ScanRun.h"
#include "store/OpenStore.h"
#include "store/RefreshOptions.h"
#include "store/TypeMarks.h"
#include "system/BrowserProxySettings.h"
#include "ui/CCoolBar.h"
#include "ui/CMainFrame.h"
#include "ui/JobMonitorWindow.h"
#include "ui/bars/DownloadList.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::ui {

namespace {

// Asks the kernel for the peer's credentials with SO_PEERCRED and accepts only a peer whose user
// id equals this process's effective user id. A failed query counts as another user.
bool SameUser(const QLocalSocket* socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                        &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

// Frames the encoded settings as a "state <byte count>" line followed by exactly that many bytes,
// so the reader knows where the state ends even if it holds newlines.
QByteArray StateMessage(const AppState& state)
{
    const std::string bytes = EncodeSettings(state);
    return "state " + QByteArray::number(static_cast<qulonglong>(bytes.size())) + "\n" +
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

FolderLinkServer::FolderLinkServer(AppState& state, QWidget& window, std::filesystem::path folder,
                                   QObject* parent)
    : QObject(parent)
    , state_(state)
    , window_(window)
    , folder_(std::move(folder))
    , server_(new QLocalServer(this))
{
    // UserAccessOption limits the socket file to its owner, and Accept also checks each peer with
    // SameUser.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &FolderLinkServer::Accept);
}

FolderLinkServer::~FolderLinkServer()
{
    server_->close(); // removes the socket file
}

bool FolderLinkServer::Listen(std::string* error)
{
    const QString path = QString::fromStdString(FolderLinkSocket(folder_).string());
    // A server that connects within 500 ms means another program already has the folder. It is
    // left alone and Listen fails with that note.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) {
        if (error)
            *error = "another desktop program answers on " + path.toStdString();
        return false;
    }
    QLocalServer::removeServer(path); // left by a desktop program that died
    if (!server_->listen(path)) {
        if (error)
            *error = path.toStdString() + ": " + server_->errorString().toStdString();
        return false;
    }
    return true;
}

void FolderLinkServer::Accept()
{
    // Connections from another user are aborted at once. The rest get an entry in clients_ and are
    // read right away, since a request may have arrived with the connection.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!SameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        clients_[socket] = {};
        // What a client sends beyond what is being answered waits in the kernel, not here.
        socket->setReadBufferSize(64 * 1024);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        // bytesWritten also reads, because Read stops while an answer is still unsent and must
        // resume the queued requests once it is out.
        connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket); });
        Read(socket);
    }
}

bool FolderLinkServer::Busy() const
{
    // A run's progress window or a dialog holds the state until it closes.
    return holder_ != nullptr || runPending_ || QApplication::activeModalWidget() != nullptr;
}

// A checkin may be up to eight times the size of the state checked out, but never less than 64
// MiB. A 10 MiB checkout allows 80 MiB, and a 1 MiB checkout allows 64 MiB.
qint64 FolderLinkCheckinLimit(qint64 checkedOut)
{
    constexpr qint64 kFloor = qint64(64) << 20;
    return std::max(kFloor, checkedOut * 8);
}

void FolderLinkServer::Read(QLocalSocket* socket)
{
    const auto it = clients_.find(socket);
    if (it == clients_.end())
        return;
    Client& client = it->second;
    // Bytes from a refused client are read and dropped until the deferred disconnect closes it, so
    // they do not sit in the read buffer.
    if (client.refused) {
        socket->readAll();
        return;
    }
    client.buffer += socket->readAll(); // at most the socket's read buffer at a time
    // Any answer written below may end the connection and call Drop: `client` stays valid
    // (Drop forgets it later) and is marked refused, so the loop stops.
    while (!client.refused) {
        // expecting of 0 or more means a checkin body is being collected. Read waits until all the
        // announced bytes are in, then takes exactly that many and leaves any following request in
        // the buffer.
        if (client.expecting >= 0) {
            if (client.buffer.size() < client.expecting)
                return;
            const QByteArray bytes = client.buffer.left(client.expecting);
            client.buffer.remove(0, client.expecting);
            client.expecting = -1;
            // CheckIn has already released the hold before decoding, so the window is enabled
            // again even when the state is refused.
            if (!CheckIn(socket, bytes))
                Refuse(socket, client, "the state could not be read; nothing was changed");
            continue;
        }
        // One answer at a time: the next request waits until the last answer is out
        // (bytesWritten reads again), so a client that never reads cannot pile answers up.
        if (socket->bytesToWrite() > 0) {
            // While an answer is still going out, more than kFolderLinkLineLimit buffered bytes
            // means the client keeps sending without reading, so it is refused.
            if (client.buffer.size() > kFolderLinkLineLimit)
                Refuse(socket, client, "too many requests");
            return;
        }
        const qsizetype end = client.buffer.indexOf('\n');
        // Without a newline the whole buffer is measured, and with one only the line before it.
        // Either way a request longer than kFolderLinkLineLimit is refused instead of being
        // buffered further.
        if (end < 0 ? client.buffer.size() > kFolderLinkLineLimit : end > kFolderLinkLineLimit) {
            Refuse(socket, client, "request too long");
            return;
        }
        if (end < 0)
            return;
        const QByteArray request = client.buffer.left(end);
        client.buffer.remove(0, end + 1);
        // A "checkin" request sets expecting, so the next pass of the loop collects the body
        // instead of a line.
        Answer(socket, client, request);
    }
}

void FolderLinkServer::Refuse(QLocalSocket* socket, Client& client, const char* why)
{
    client.refused = true;
    client.buffer.clear();
    client.expecting = -1;
    if (socket == holder_) {
        holder_ = nullptr;
        window_.setEnabled(true);
    }
    // The reason goes out as a single "error <why>" line, and the refused flag stops any further
    // reading.
    socket->write(QByteArray("error ") + why + "\n");
    socket->flush();
    // Closed once the answer is out; Drop forgets the client then, never while it is read.
    QTimer::singleShot(0, socket, [socket] { socket->disconnectFromServer(); });
}

bool FolderLinkServer::CheckIn(QLocalSocket* socket, const QByteArray& bytes)
{
    // The hold ends before decoding, so a bad state also re-enables the window and frees the state
    // for the next checkout.
    holder_ = nullptr;
    window_.setEnabled(true);
    // "ok" is sent only after the state was decoded and applied, and a false return leaves the
    // answer to Refuse.
    if (!AdoptState(state_, bytes.toStdString()))
        return false;
    socket->write("ok\n");
    socket->flush();
    return true;
}

void FolderLinkServer::Answer(QLocalSocket* socket, Client& client, const QByteArray& request)
{
    // A read never takes the hold and is answered even while another client has a checkout.
    if (request == "read") {
        // A run's workers change the lists meanwhile; the reader takes the file instead.
        socket->write(QApplication::activeModalWidget() ? QByteArray("busy\n")
                                                        : StateMessage(state_));
    } else if (request == "checkout") {
        // Busy covers a current holder, a run about to start and any open modal widget, so only
        // one client can hold the state at a time.
        if (Busy()) {
            socket->write("busy\n");
        } else {
            const QByteArray message = StateMessage(state_);
            holder_ = socket;
            // The size limit for this holder's checkin is fixed here from the encoded state it
            // receives.
            checkinLimit_ = FolderLinkCheckinLimit(message.size());
            // The window is disabled so the user cannot edit the state that the client is about to
            // replace.
            window_.setEnabled(false);
            socket->write(message);
        }
    } else if (request == "raise") {
        if (auto* frame = qobject_cast<CMainFrame*>(&window_)) {
            frame->ShowInFront();
        } else {
            window_.show();
            window_.raise();
            window_.activateWindow();
        }
        socket->write("ok\n");
    } else if (request.startsWith("run ")) {
        const QList<QByteArray> words = request.split(' ');
        const QByteArray kind = words.value(1);
        // Accepted forms are "run check all|working|not-working" and "run download", each
        // optionally followed by a CA bundle path, and a bare "run scan". Anything else is
        // refused.
        const bool known =
            (kind == "check" && words.size() >= 3 &&
             (words[2] == "all" || words[2] == "working" || words[2] == "not-working")) ||
            kind == "download" || (kind == "scan" && words.size() == 2);
        if (!known)
            return Refuse(socket, client, "unknown run");
        if (Busy()) {
            socket->write("busy\n");
        } else {
            // runPending_ keeps Busy true between now and the deferred Run, so a checkout or
            // second run in that gap is answered busy.
            runPending_ = true;
            // Out of this read handler: the run's window has an event loop of its own.
            QTimer::singleShot(0, this, [this, socket = QPointer<QLocalSocket>(socket), words] {
                const QByteArray result = Run(words);
                if (socket) {
                    socket->write(result);
                    socket->flush();
                }
            });
        }
    } else if (request.startsWith("checkin ")) {
        // Only the socket that checked out may check in. Any other socket is refused, and the hold
        // stays with its owner.
        if (socket != holder_)
            return Refuse(socket, client, "checkin without a checkout");
        const QByteArray size = request.mid(8);
        // The size must be 1 to 18 decimal digits. That stays below 2^63, so toLongLong cannot
        // overflow, and signs, spaces and empty sizes are refused.
        bool ok = !size.isEmpty() && size.size() <= 18;
        for (const char c : size)
            ok = ok && c >= '0' && c <= '9';
        const qint64 expecting = ok ? size.toLongLong(&ok) : -1;
        if (!ok)
            return Refuse(socket, client, "unreadable checkin size");
        if (expecting > checkinLimit_)
            return Refuse(socket, client, "checkin too large");
        // Read collects the body from the next bytes. A size of 0 hands empty bytes to CheckIn on
        // the loop's next pass.
        client.expecting = expecting;
        return;
    } else {
        return Refuse(socket, client, "unknown request");
    }
    // Answers are flushed right away. Refuse flushes for itself, and a run answers later from its
    // timer.
    socket->flush();
}

QByteArray FolderLinkServer::Run(const QList<QByteArray>& words)
{
    runPending_ = false; // from here the run's window holds the state
    const auto number = [](auto value) { return " " + QByteArray::number(value); };
    const QByteArray kind = words.value(1);
    // The CA bundle words start after the filter for a check and after the kind otherwise. For
    // "run check all /a b.pem", caAt is 3 and "/a b.pem" is joined back together.
    const std::size_t caAt = kind == "check" ? 3 : 2;
    const std::string caBundle =
        words.size() > static_cast<qsizetype>(caAt)
            ? words.mid(static_cast<qsizetype>(caAt)).join(' ').toStdString()
            : std::string();
    JobMonitorWindow monitor(&window_);
    if (kind == "check") {
        const QByteArray filterWord = words.value(2);
        const ProxyFilter filter = filterWord == "working"       ? ProxyFilter::Working
                                   : filterWord == "not-working" ? ProxyFilter::NotWorking
                                                                 : ProxyFilter::All;
        std::unique_ptr<BrowserProxySettings> browser;
        // The desktop's browser proxy settings are opened only when the check options ask for it;
        // otherwise a null pointer is passed.
        if (state_.doc.GetCheckOptions().autoSetBrowserProxy)
            browser = OpenDesktopProxySettings();
        TrustSession trust = OpenTrustSession(folder_);
        if (!trust.note.empty())
            monitor.AddInfoLine(trust.note);
        const CheckRunResult r =
            StartCheckRun(state_.doc, filter, monitor, browser.get(), caBundle, &trust.run);
        if (auto* frame = qobject_cast<CMainFrame*>(&window_))
            frame->ReloadFacts();
        // The answer is one "result" line in a fixed order: started, items, checked, working,
        // failed, seconds and stopped. The browser proxy comes last, or "-" when none was set or
        // the browser settings were not opened.
        return "result" + number(int(r.started)) + number(qulonglong(r.items)) +
               number(qulonglong(r.checked)) + number(qulonglong(r.working)) +
               number(qulonglong(r.failed)) + number(r.seconds) + number(int(r.stopped)) + " " +
               (r.browserProxy.empty() || !browser ? QByteArray("-")
                                                   : QByteArray::fromStdString(r.browserProxy)) +
               "\n";
    }
    if (kind == "download") {
        // As the download bar's own command: disabled sources skipped, health kept.
        std::string note;
        const auto store = OpenStore(folder_, note);
        // Without a store, the refresh options take their defaults and DownloadSources gets a null
        // store.
        const RefreshOptions options = store ? LoadRefreshOptions(*store) : RefreshOptions{};
        std::vector<ProxyServer> untyped;
        const SourceDownload download = DownloadSources(state_.webResources, state_.doc, monitor,
                                                        store.get(), options, caBundle, &untyped);
        const DownloadTally& t = download.tally;
        // Downloaded entries that lack a type come back in untyped and are marked here. A failure
        // only adds the note to the progress window.
        if (!MarkUnknownTypes(folder_, untyped, note))
            monitor.AddInfoLine(note);
        if (auto* frame = qobject_cast<CMainFrame*>(&window_)) {
            frame->ReloadFacts();
            if (auto* list = qobject_cast<DownloadList*>(frame->DownloadBar()->widget()))
                list->ReloadHealth();
        }
        // The order is started, tried, succeeded, failed, added, stopped.
        return "result" + number(int(t.started)) + number(qulonglong(t.tried)) +
               number(qulonglong(t.succeeded)) + number(qulonglong(t.failed)) +
               number(qulonglong(t.added)) + number(int(t.stopped)) + "\n";
    }
    if (kind == "scan") {
        const ScanTally t = RunScan(state_.scanTasks, state_.doc, monitor);
        // The order is started, tried, available, unavailable, added, stopped.
        return "result" + number(int(t.started)) + number(qulonglong(t.tried)) +
               number(qulonglong(t.available)) + number(qulonglong(t.unavailable)) +
               number(qulonglong(t.added)) + number(int(t.stopped)) + "\n";
    }
    return "busy\n";
}

void FolderLinkServer::Drop(QLocalSocket* socket)
{
    if (socket == holder_) {
        // Closed without a checkin: nothing changes.
        holder_ = nullptr;
        window_.setEnabled(true);
    }
    const auto it = clients_.find(socket);
    if (it == clients_.end())
        return;
    // Marking it refused stops Read's loop at once when Drop was called from a write inside it.
    it->second.refused = true;
    // Read may be inside this client's requests (a write that finds the peer gone ends the
    // connection at once): forget it once that has returned.
    QTimer::singleShot(0, this, [this, socket] {
        // erase returns 0 when an earlier deferred erase already removed this socket, so the
        // socket is deleted only once.
        if (clients_.erase(socket) != 0)
            socket->deleteLater();
    });
}

// The client side connects to the folder's socket for up to 2 s, and no connection means no window
// has the folder open. A peer of another user is reported as Foreign, and nothing is sent to it.
HandOver HandToOpenWindow(const std::filesystem::path& folder, std::string* note)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(FolderLinkSocket(folder).string()));
    if (!socket.waitForConnected(2000))
        return HandOver::NoWindow;
    if (!SameUser(&socket)) {
        if (note)
            *note = "a process of another user answers on " + FolderLinkSocket(folder).string();
        return HandOver::Foreign;
    }
    socket.write("raise\n");
    socket.flush();
    // A window busy with a long step answers late; it has the folder open all the same.
    const QDeadlineTimer deadline(8000);
    // Waits for one line for at most 8 s in all, stopping early if the connection closes. Each
    // wait gets the time left, but at least 1 ms.
    while (!socket.canReadLine() && !deadline.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    const QByteArray answer = socket.readLine().trimmed();
    if (note)
        *note = answer == "ok" ? std::string("the window already open on ") + folder.string() +
                                     " was brought to the front"
                               : std::string("a window already has ") + folder.string() +
                                     " open (it did not answer: " + answer.toStdString() + ")";
    // Raised is returned even for a late or unexpected answer, since a window holding the folder
    // did answer the connection.
    return HandOver::Raised;
}

bool AdoptState(AppState& live, const std::string& bytes)
{
    // Decoding goes into a separate AppState first, so unreadable bytes leave the live state as it
    // was.
    AppState incoming;
    if (!DecodeSettings(bytes, incoming))
        return false;
    live.checkResources = incoming.checkResources;

    // The proxy list is replaced as a whole with the decoded store's snapshot.
    live.doc.Store().Assign(incoming.doc.Store().Snapshot());

    // Web resources and scan tasks are emptied and refilled in the decoded order with
    // AppendLoaded.
    live.webResources.RemoveAll();
    for (std::size_t i = 0; i < incoming.webResources.Count(); ++i)
        live.webResources.AppendLoaded(incoming.webResources.At(i));

    live.scanTasks.RemoveAll();
    for (std::size_t i = 0; i < incoming.scanTasks.Count(); ++i)
        live.scanTasks.AppendLoaded(incoming.scanTasks.At(i));

    // The options the settings file holds, as the registry lists them; the others (the
    // profile's, the start-up entry's, the database's) stay the window's own.
    SettingsOptions options = CollectSettingsOptions(live);
    // Only the settings-file options from the incoming state overwrite the live set. The result is
    // applied with the active check set derived from the check resources just adopted.
    CopySettingsFileOptions(CollectSettingsOptions(incoming), options);
    ApplySettingsOptions(live, options, DeriveActiveCheckSet(live.checkResources));
    return true;
}

} // namespace tessival::ui
