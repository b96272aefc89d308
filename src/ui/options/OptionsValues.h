#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"
#include "history/HistoryOptions.h"
#include "serve/ServeOptions.h"
#include "store/RefreshOptions.h"
#include "store/TrustOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace tessival {
struct AppState;
}

namespace tessival::ui {

// Every option the options dialog edits, in the units Settings holds them (milliseconds).
struct OptionsValues {
    GeneralOptions general;
    CheckOptions check;
    std::vector<CheckResource> checkResources;
    DownloadOptions download;
    ScanOptions scan;
    // The options kept in the database; none when it cannot be opened (`trustNote` says why).
    std::optional<TrustOptions> trust;
    std::optional<HistoryOptions> history; // the same database: both or neither
    std::string trustNote;
    // Tool > "Serve Working Proxies", also kept in the database.
    std::optional<serve::ServeOptions> serve;
    // Sources, due checks and the timed check's download, also kept in the database.
    std::optional<RefreshOptions> refresh = {};
};

OptionsValues CollectOptions(const AppState& state);

} // namespace tessival::ui
