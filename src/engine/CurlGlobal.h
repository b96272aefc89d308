#pragma once

namespace tessival {

// libcurl's process-wide set-up, done once however often it is asked for; false when it
// failed (then nothing can go through libcurl). Never torn down: another thread may still use
// libcurl while the process ends.
bool StartCurlGlobal();

} // namespace tessival
