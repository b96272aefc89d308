#pragma once

#include <filesystem>
#include <string_view>

namespace tessival {

// While the desktop program has a data folder open, it answers on a local socket in that
// folder (owner only), so a command-line process works on its live state instead of the file
// it will write over at exit:
//   client: "read\n" or "checkout\n"
//   server: "busy\n" (a run or a dialog holds the state; ask again later, or read the file), or
//           "state N\n" and N bytes of the settings file's encoding
//   after "checkout" the client sends "checkin N\n" and N bytes, or closes to change nothing;
//   the server answers "ok\n" once the window shows the new state.
// The window takes no input from a checkout to its checkin.
//   client: "run check all|working|not-working [CA-BUNDLE]", "run download [CA-BUNDLE]" or
//           "run scan": the run goes on in the desktop program, its progress window showing;
//   server: "busy\n", or when the run has ended one line "result" and its tally's numbers in
//           the order of the run's result struct (check: started items checked working failed
//           seconds stopped browser-proxy-or-"-"; download: started tried succeeded failed
//           added stopped; scan: started tried available unavailable added stopped).
//   client: "raise": the window comes to the front (a second start of the desktop program on
//           the folder hands over to it this way and ends); server: "ok\n".
// Anything else (an unknown line, a line over 4 KiB, a checkin without a checkout, one whose
// size is unreadable or larger than the server takes, or whose bytes are no settings file) is
// answered "error WHY\n" and the connection closed; a refused checkin changes nothing.
inline constexpr std::string_view kFolderLinkSocketName = "Tessival.socket";

inline std::filesystem::path FolderLinkSocket(const std::filesystem::path& folder)
{
    return folder / kFolderLinkSocketName;
}

} // namespace tessival
