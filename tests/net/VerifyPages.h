#pragma once

#include "core/AppState.h"
#include "core/CheckResource.h"
#include "support/net/LoopbackServers.h"

#include <string>

namespace tessival::test::net {

// `state` is checked against `web`'s /verify.html, over http:// and https://, holding
// `verifyString`, and against `ftp`, with `options`.
inline void CheckAgainst(AppState& state, const NginxServer& web, const FtpServer& ftp,
                         const std::string& verifyString, const CheckOptions& options)
{
    state.checkResources = {{web.HttpUrl("/verify.html"), verifyString, 1},
                            {web.HttpsUrl("/verify.html"), verifyString, 1},
                            {ftp.Url(), "", 1}};
    state.doc.SetCheckOptions(options, DeriveActiveCheckSet(state.checkResources));
}

} // namespace tessival::test::net
