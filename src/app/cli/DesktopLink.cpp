/*
 * Talks to the desktop program over the Unix socket that FolderLinkSocket names for a data folder,
 * and refuses a socket when its file or its listening process belongs to another user. Connect
 * must succeed before Ask, Run or CheckIn. Each of those sends one newline-ended request and reads
 * a reply line. ReadLine and ReadBytes share buffer_, so bytes read past a line are kept for the
 * next read. A state reply is a "state N" line followed by exactly N raw bytes.
 */
#include "app/cli/DesktopLink.h"

#include "core/FolderLinkProtocol.h"
#include "core/TextFormat.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tessival::cli {

namespace {

// Parses all of `text` as a decimal size. Empty text, a sign, trailing characters or a value
// beyond size_t give nothing. Example: "42" gives 42, and "42 " gives nothing.
std::optional<std::size_t> Size(std::string_view text)
{
    std::size_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Gives "name (uid N)", or just "uid N" when the lookup fails or finds no entry, as it does when
// the entry does not fit the buffer.
std::string UserName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    std::string name = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name = std::string(found->pw_name) + " (" + name + ")";
    return name;
}

std::string Refusal(const std::string& socket, const std::string& what, uid_t owner)
{
    return "refusing " + socket + ": " + what + " belongs to " + UserName(owner) + ", not to " +
           UserName(::geteuid());
}

} // namespace

// A socket file that is missing, or that lstat cannot read, gives nothing. Using lstat means a
// symbolic link is judged by its own owner, not its target's.
std::optional<std::string> ForeignSocket(const std::filesystem::path& folder)
{
    const std::string path = FolderLinkSocket(folder).string();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid())
        return std::nullopt;
    return Refusal(path, "it", info.st_uid);
}

DesktopLink::~DesktopLink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

DesktopLink::Reach DesktopLink::Connect(const std::filesystem::path& folder, std::string* error)
{
    const std::string path = FolderLinkSocket(folder).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, which is why the memcpy below copies
    // size + 1 bytes.
    if (path.size() >= sizeof address.sun_path)
        return Reach::NoDesktop; // the desktop program cannot listen there either
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Reconnecting drops any earlier connection together with any bytes still unread from it.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    // Closes the socket so that no later request can go out over a refused link.
    const auto refuse = [this, error](std::string why) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (error)
            *error = std::move(why);
        return Reach::Refused;
    };
    // A file owned by someone else is refused without ever connecting to it.
    if (auto foreign = ForeignSocket(folder))
        return refuse(std::move(*foreign));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // No socket, or one a desktop program left when it died.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Reach::NoDesktop;
    // The file may have been swapped since it was looked at: the listener itself must be ours.
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED reports the credentials of the process on the other end of the socket.
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return refuse("refusing " + path + ": its owner cannot be told");
    if (peer.uid != ::geteuid())
        return refuse(Refusal(path, "the process listening on it", peer.uid));
    // A desktop program that ends meanwhile must not end this process by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return Reach::Connected;
}

// Sends "checkout" or "read", then expects either "busy" or "state N" followed by N bytes. Any
// other line, a size that is not a plain number, or too few bytes gives Failed. Example: the reply
// "state 5\nhello" puts "hello" into `state`.
DesktopLink::Answer DesktopLink::Ask(bool checkout, std::string& state, std::string* error)
{
    const auto failed = [error](const char* why) {
        if (error)
            *error = why;
        return Answer::Failed;
    };
    if (!SendAll(checkout ? "checkout\n" : "read\n"))
        return failed("the desktop program did not take the request");
    const auto line = ReadLine();
    if (!line)
        return failed("the desktop program did not answer");
    if (*line == "busy")
        return Answer::Busy;
    const auto size = line->starts_with("state ") ? Size(line->substr(6)) : std::nullopt;
    if (!size || !ReadBytes(*size, state))
        return failed("the desktop program's answer was cut short");
    return Answer::State;
}

// A "busy" reply sets `busy`. A line starting with "result" is split on single spaces from index 7
// on, just after "result ". Example: "result 1 4 3 1 12 0" gives six words. Two spaces in a row
// give an empty word, and a bare "result" gives no words at all.
std::optional<std::vector<std::string>> DesktopLink::Run(const std::string& request, bool& busy,
                                                         std::string* error)
{
    busy = false;
    std::optional<std::string> line;
    if (SendAll(request + "\n"))
        line = ReadLine();
    if (line && *line == "busy") {
        busy = true;
        return std::nullopt;
    }
    if (!line || !line->starts_with("result")) {
        if (error)
            *error = "the desktop program ended before the run did";
        return std::nullopt;
    }
    std::vector<std::string> words;
    for (std::size_t at = 7; at < line->size();) {
        const auto space = line->find(' ', at);
        // When no space is left, space - at is large enough that substr takes the rest of the
        // line.
        words.push_back(line->substr(at, space - at));
        at = space == std::string::npos ? line->size() : space + 1;
    }
    return words;
}

// Succeeds only on an "ok" line. An "error ..." line puts the desktop program's own words into
// `error`.
bool DesktopLink::CheckIn(const std::string& state, std::string* error)
{
    std::optional<std::string> line;
    if (SendAll("checkin " + std::to_string(state.size()) + "\n") && SendAll(state))
        line = ReadLine();
    if (line && *line == "ok")
        return true;
    if (error)
        *error = line && line->starts_with("error ")
                     ? "the desktop program refused the change (" + line->substr(6) + ")"
                     : "the desktop program did not confirm the change";
    return false;
}

// Retries after a signal interrupts the call. MSG_NOSIGNAL turns a closed peer into an error
// rather than SIGPIPE. A send of zero bytes, or a failed send, ends the loop with false.
bool DesktopLink::SendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Returns the next line without its newline, using bytes already buffered before reading more.
// Once more than 256 bytes are buffered with no newline, or the stream ends or fails, it gives
// nothing.
std::optional<std::string> DesktopLink::ReadLine()
{
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (buffer_.size() > 256)
            return std::nullopt;
        char chunk[256];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

// First takes up to `count` bytes that ReadLine left over, then reads the rest in chunks of at
// most 64 KiB. It never asks for more than is still owed, so whatever follows stays in the socket.
// It returns false if the stream ends early.
bool DesktopLink::ReadBytes(std::size_t count, std::string& into)
{
    into = buffer_.substr(0, count);
    buffer_.erase(0, into.size());
    std::string chunk(65536, '\0');
    while (into.size() < count) {
        const ssize_t got =
            ::recv(fd_, chunk.data(), std::min(chunk.size(), count - into.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return true;
}

// Example: with the words {"1", "7"}, index 1 gives 7, while index 2 or a word like "x" gives 0.
std::uint64_t TallyNumber(const std::vector<std::string>& words, std::size_t index)
{
    return index < words.size() ? Size(words[index]).value_or(0) : 0;
}

// A missing index or an unparseable word gives 0.0.
double TallySeconds(const std::vector<std::string>& words, std::size_t index)
{
    return index < words.size() ? ParseDecimalDouble(words[index]).value_or(0.0) : 0.0;
}

} // namespace tessival::cli
