#pragma once

#include "core/CheckResource.h"
#include "core/Options.h"
#include "core/ProxyServer.h"

#include <atomic>
#include <vector>

namespace tessival {

// Checks each entry as the check command would with `options` and `checks`, on the calling
// thread, until `stop`; those that pass, with their new time. Serving takes back the upstreams
// it set aside so.
std::vector<ProxyServer> RecheckEntries(const CheckOptions& options, const ActiveCheckSet& checks,
                                        std::vector<ProxyServer> entries,
                                        const std::atomic<bool>& stop);

} // namespace tessival
