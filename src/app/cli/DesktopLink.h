#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessival::cli {

// The command line's end of the desktop program's socket in a data folder.
class DesktopLink final {
public:
    DesktopLink() = default;
    ~DesktopLink();
    DesktopLink(const DesktopLink&) = delete;
    DesktopLink& operator=(const DesktopLink&) = delete;

    enum class Reach { Connected, NoDesktop, Refused };

    // NoDesktop when no desktop program answers on `folder`. A socket that is not this user's
    // (its file, or the process listening on it, belongs to another user, as one planted in a
    // shared folder would) is Refused, `error` naming its owner: its state is not ours to take
    // and ours is not its to have.
    Reach Connect(const std::filesystem::path& folder, std::string* error);

    enum class Answer { NoDesktop, Busy, State, Failed };

    // Asks the desktop program for its state ("read" or "checkout"); `state` gets the settings
    // file's bytes, `error` says why on Failed.
    Answer Ask(bool checkout, std::string& state, std::string* error);
    // Has the desktop program carry out a run ("run check all", ...); the words after "result"
    // when it has ended, nothing with `busy` set when it cannot start one now, nothing with
    // `error` set when the link failed.
    std::optional<std::vector<std::string>> Run(const std::string& request, bool& busy,
                                                std::string* error);
    // Hands the changed state back after a checkout and waits until the window shows it.
    bool CheckIn(const std::string& state, std::string* error);

private:
    bool SendAll(std::string_view bytes);
    std::optional<std::string> ReadLine();
    bool ReadBytes(std::size_t count, std::string& into);

    int fd_ = -1;
    std::string buffer_;
};

// Why the socket in `folder` must not be used, naming its owner, when its file belongs to
// another user; nothing when there is none or it is this user's.
std::optional<std::string> ForeignSocket(const std::filesystem::path& folder);

// Word `index` of a run's tally as the desktop program sent it; 0 when missing or unreadable.
std::uint64_t TallyNumber(const std::vector<std::string>& words, std::size_t index);
double TallySeconds(const std::vector<std::string>& words, std::size_t index);

} // namespace tessival::cli
