#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"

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
};

OptionsValues CollectOptions(const AppState& state);

} // namespace tessival::ui
