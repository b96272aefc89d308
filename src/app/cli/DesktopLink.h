#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessival::cli {

// The command line's end of the desktop program's socket in a data folder.
class DesktopLink final {
public:
    DesktopLink() = default;
    ~DesktopLink();
    DesktopLink(const DesktopLink&) = delete;
    DesktopLink& operator=(const DesktopLink&) = delete;

    enum class Answer { NoDesktop, Busy, State, Failed };

    // Asks the desktop program on `folder` for its state ("read" or "checkout"); `state` gets
    // the settings file's bytes, `error` says why on Failed.
    Answer Ask(const std::filesystem::path& folder, bool checkout, std::string& state,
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

} // namespace tessival::cli
