// Builds only for a target that links the check library: its header is reachable through that
// link alone.
#include "check/Probes.h"

namespace tessival {

ProbeKind ProbeKindOfNothing()
{
    return ChooseProbe(ProxyServer{});
}

} // namespace tessival
