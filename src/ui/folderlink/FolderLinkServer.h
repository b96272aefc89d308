#pragma once

#include <QList>
#include <QObject>
#include <filesystem>
#include <map>
#include <string>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace tessival {
struct AppState;
}

namespace tessival::ui {

// The desktop program's end of the data folder's socket: command-line processes read its live
// state, or check it out, change it and hand it back, so the window shows their change at once
// and its save at exit keeps it. Only processes of the same user are answered.
class FolderLinkServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderLinkServer)

public:
    // `window` takes no input while a command line has the state checked out.
    FolderLinkServer(AppState& state, QWidget& window, std::filesystem::path folder,
                     QObject* parent = nullptr);
    ~FolderLinkServer() override;

    // False, with `error` set, when the socket cannot be made (or another desktop program
    // answers on it).
    bool Listen(std::string* error);

private:
    struct Client {
        QByteArray buffer;
        qint64 expecting = -1; // bytes of a checkin still to come
        bool refused = false;  // answered an error; what else it sends is ignored
    };

    void Accept();
    void Read(QLocalSocket* socket);
    void Answer(QLocalSocket* socket, Client& client, const QByteArray& request);
    // Takes the holder's new state; false (nothing changed) when it cannot be read.
    bool CheckIn(QLocalSocket* socket, const QByteArray& bytes);
    // Answers an error and closes the connection; nothing more the client sent is looked at.
    void Refuse(QLocalSocket* socket, Client& client, const char* why);
    void Drop(QLocalSocket* socket);
    bool Busy() const;
    // Carries out "run ..." with the progress window; the line to answer with.
    QByteArray Run(const QList<QByteArray>& words);

    AppState& state_;
    QWidget& window_;
    std::filesystem::path folder_;
    QLocalServer* server_;
    std::map<QLocalSocket*, Client> clients_;
    QLocalSocket* holder_ = nullptr; // the client with the checkout
    qint64 checkinLimit_ = 0;        // for the holder's checkin
    bool runPending_ = false;        // a run is queued and has not opened its window yet
};

// The longest line a client may send ("run check all" with a CA bundle's path).
inline constexpr qsizetype kFolderLinkLineLimit = 4096 + 64;
// The largest checkin taken after checking out a state of `checkedOut` bytes: room for an
// import many times what was there, never the whole memory.
qint64 FolderLinkCheckinLimit(qint64 checkedOut);

// A second start of the desktop program on a folder: when a window of this user already answers
// on the folder's socket, it is asked to come to the front (Raised; `note` says what happened)
// and this process is not needed. Foreign: another user's process answers there.
enum class HandOver { NoWindow, Raised, Foreign };
HandOver HandToOpenWindow(const std::filesystem::path& folder, std::string* note);

// Replaces the lists and options of `live` with those the settings-file bytes hold, keeping
// what the file does not hold (column widths, start-up flags), and refreshes the views.
bool AdoptState(AppState& live, const std::string& bytes);

} // namespace tessival::ui
