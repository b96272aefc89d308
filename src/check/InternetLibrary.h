#pragma once

namespace tessival {

// libcurl's process-wide set-up, done once however often it is asked for; false when it
// failed (then no internet-library probe can run).
bool StartInternetLibrary();

} // namespace tessival
