#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"
#include "core/ScanTaskList.h"
#include "core/TessivalDoc.h"
#include "core/WebResourceList.h"

#include <vector>

namespace tessival {

// Everything the settings file holds: the main window's options and check resources, the
// column widths, the document with the proxy list, and the two lists of the bars.
struct AppState {
    ColumnWidths columnWidths;
    GeneralOptions general;
    std::vector<CheckResource> checkResources = DefaultCheckResources();
    CTessivalDoc doc;
    WebResourceList webResources;
    ScanTaskList scanTasks;
};

} // namespace tessival
