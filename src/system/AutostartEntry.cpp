/*
 * Reads and writes the XDG autostart desktop entry that decides whether the desktop program starts
 * with the session. AutostartEntryFile picks the entry's path. ReadRunAtStartup loads that path as
 * a GLib key file, honours Hidden and X-GNOME-Autostart-enabled, splits Exec with SplitExecLine
 * and compares the first argument with ExpectedCommand. WriteRunAtStartup either deletes the file
 * or builds a fresh key file whose Exec is ExpectedCommand quoted by QuoteExecArgument. Both sides
 * normalise the command the same way, so an entry written here reads back as 1.
 */
#include "system/AutostartEntry.h"

#include "core/FileIo.h"
#include "system/DesktopExec.h"
#include "system/XdgPaths.h"

#include <glib.h>
#include <memory>
#include <string>

namespace tessival {

namespace {

constexpr const char* kGroup = "Desktop Entry";

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// The write and the read both compare through this one form; lexically_normal folds "." and ".."
// without touching the disk, so "/opt/t/./bin" and "/opt/t/bin" both give "/opt/t/bin/tessival".
std::string ExpectedCommand(const std::filesystem::path& executableFolder)
{
    return (executableFolder / kDesktopExecutableName).lexically_normal().string();
}

// A missing key reads as `fallback`; so does a value that is not a boolean.
bool BooleanKey(GKeyFile* keys, const char* key, bool fallback)
{
    GError* error = nullptr;
    const gboolean value = g_key_file_get_boolean(keys, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value != FALSE;
}

} // namespace

std::filesystem::path AutostartEntryFile()
{
    const auto config = XdgConfigHome();
    // Without a config home there is no entry file, and the empty path makes both ReadRunAtStartup
    // and WriteRunAtStartup give up.
    if (config.empty())
        return {};
    return config / "autostart" / "tessival.desktop";
}

int ReadRunAtStartup(const std::filesystem::path& executableFolder,
                     const std::filesystem::path& entryFile)
{
    if (entryFile.empty())
        return 0;
    KeyFilePtr keys(g_key_file_new(), &g_key_file_free);
    // A missing or malformed entry reads as off rather than as an error.
    if (!g_key_file_load_from_file(keys.get(), entryFile.c_str(), G_KEY_FILE_NONE, nullptr))
        return 0;
    // Hidden defaults to false and X-GNOME-Autostart-enabled to true, so an entry with neither key
    // counts as enabled.
    if (BooleanKey(keys.get(), "Hidden", false) ||
        !BooleanKey(keys.get(), "X-GNOME-Autostart-enabled", true))
        return 0;
    gchar* exec = g_key_file_get_string(keys.get(), kGroup, "Exec", nullptr);
    if (!exec)
        return 0;
    // The key file's own escapes are already undone here, so a written Exec of "\"/home/a
    // b/tessival\"" splits to the single argument /home/a b/tessival.
    const auto arguments = SplitExecLine(exec);
    g_free(exec);
    if (!arguments || arguments->empty())
        return 0;
    // Only the first argument is compared; any arguments after it do not matter.
    const auto named = std::filesystem::path((*arguments)[0]).lexically_normal().string();
    return named == ExpectedCommand(executableFolder) ? 1 : 0;
}

bool WriteRunAtStartup(bool on, const std::filesystem::path& executableFolder,
                       const std::filesystem::path& entryFile)
{
    if (entryFile.empty())
        return false;
    std::error_code error;
    if (!on) {
        // With an error_code, remove on a file that is already missing returns false and leaves
        // `error` clear, so turning off an absent entry succeeds.
        std::filesystem::remove(entryFile, error);
        return !error;
    }
    const std::string command = ExpectedCommand(executableFolder);
    // Key files hold UTF-8 text, so a folder name in another encoding is refused before anything
    // on disk changes.
    if (!g_utf8_validate(command.data(), static_cast<gssize>(command.size()), nullptr))
        return false;

    // A new key file rather than the old one loaded, so keys that an earlier entry carried are
    // dropped.
    KeyFilePtr keys(g_key_file_new(), &g_key_file_free);
    g_key_file_set_string(keys.get(), kGroup, "Type", "Application");
    g_key_file_set_string(keys.get(), kGroup, "Name", "Tessival");
    g_key_file_set_string(keys.get(), kGroup, "Comment", "Check the proxy server list");
    // set_string adds the key file's own escapes (\\, \n, ...) on top of the Exec quoting.
    g_key_file_set_string(keys.get(), kGroup, "Exec", QuoteExecArgument(command).c_str());
    g_key_file_set_boolean(keys.get(), kGroup, "Terminal", FALSE);
    g_key_file_set_boolean(keys.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* text = g_key_file_to_data(keys.get(), &length, nullptr);
    const std::string bytes(text, length);
    g_free(text);

    // The autostart folder may not exist yet.
    CreatePrivateFolders(entryFile.parent_path(), error);
    if (error)
        return false;
    return WriteFileReplacing(entryFile, bytes, FileAccess::Shared);
}

} // namespace tessival
