// A folder socket another user planted in a shared folder: the command line refuses it, naming
// its owner, and neither hands it the state nor takes one from it.
#include "core/FolderLinkProtocol.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

constexpr uid_t kNobody = 65534;

// A listener on `path` run by `nobody` in a child process. With `fileAsRoot` the socket file is
// made before the child gives up root, so only the listening process is someone else's.
class PlantedSocket final {
public:
    PlantedSocket(const std::filesystem::path& path, bool fileAsRoot)
    {
        int ready[2];
        int stop[2];
        int result[2];
        if (pipe(ready) != 0 || pipe(stop) != 0 || pipe(result) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            close(result[0]);
            _exit(Listen(path, fileAsRoot, ready[1], stop[0], result[1]));
        }
        close(ready[1]);
        close(stop[0]);
        close(result[1]);
        stop_ = stop[1];
        result_ = result[0];
        char byte = 0;
        pollfd wait{ready[0], POLLIN, 0};
        listening_ = poll(&wait, 1, 10'000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~PlantedSocket()
    {
        Stop();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PlantedSocket(const PlantedSocket&) = delete;
    PlantedSocket& operator=(const PlantedSocket&) = delete;

    bool Listening() const { return listening_; }

    // Stops the listener; how many bytes its clients sent, or -1 if it cannot tell.
    long Stop()
    {
        if (stop_ < 0)
            return -1;
        close(stop_);
        stop_ = -1;
        long received = -1;
        pollfd wait{result_, POLLIN, 0};
        if (poll(&wait, 1, 10'000) != 1 || read(result_, &received, sizeof received) <= 0)
            received = -1;
        close(result_);
        return received;
    }

private:
    static int Listen(const std::filesystem::path& path, bool fileAsRoot, int ready, int stop,
                      int result)
    {
        const auto becomeNobody = [] {
            return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        };
        if (!fileAsRoot && !becomeNobody())
            return 2;
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 3;
        // The peer's credentials are those of the process that listens.
        if (fileAsRoot && !becomeNobody())
            return 2;
        if (listen(listener, 8) != 0 || write(ready, "r", 1) != 1)
            return 4;
        long received = 0;
        std::vector<pollfd> watched = {{stop, POLLIN, 0}, {listener, POLLIN, 0}};
        while (poll(watched.data(), watched.size(), 30'000) > 0 && !watched[0].revents) {
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP)))
                    continue;
                if (i == 1) {
                    watched.push_back({accept(listener, nullptr, nullptr), POLLIN, 0});
                    continue;
                }
                char chunk[256];
                const ssize_t got = read(watched[i].fd, chunk, sizeof chunk);
                if (got > 0)
                    received += got;
                else
                    watched[i].events = 0;
            }
        }
        return write(result, &received, sizeof received) == sizeof received ? 0 : 5;
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    int result_ = -1;
    bool listening_ = false;
};

TEST(ForeignSocket, ASocketOfAnotherUserInASharedFolderIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a socket as another user";
    struct Case {
        const char* what;
        bool fileAsRoot;
    };
    for (const Case c :
         {Case{"planted by nobody", false}, Case{"root's file, nobody listening", true}}) {
        SCOPED_TRACE(c.what);
        test::TempDir shared;
        std::filesystem::permissions(shared.Path(), std::filesystem::perms::all |
                                                        std::filesystem::perms::sticky_bit);
        const std::string settings = "0\r\n"; // root's own state, which must stay as it is
        shared.Write(kSettingsFileName, settings);
        const auto list = shared.Write("list.txt", "127.0.0.1:3128\n");
        PlantedSocket planted(FolderLinkSocket(shared.Path()), c.fileAsRoot);
        ASSERT_TRUE(planted.Listening());

        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"import", list.string()}, {"list"}}) {
            const CliResult result = RunCli(shared.Path(), words);
            EXPECT_EQ(result.exitCode, 1) << words[0] << ": " << result.out << result.err;
            EXPECT_NE(result.err.find("refusing " + FolderLinkSocket(shared.Path()).string()),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("belongs to nobody (uid 65534)"), std::string::npos)
                << result.err;
            EXPECT_EQ(result.out, "") << words[0];
        }
        EXPECT_EQ(planted.Stop(), 0); // it was told nothing
        EXPECT_EQ(shared.Read(kSettingsFileName), settings);
        if (!c.fileAsRoot) { // refused before anything was made in the folder
            EXPECT_FALSE(std::filesystem::exists(shared / "Tessival.lock"));
        }
    }
}

} // namespace
} // namespace tessival
