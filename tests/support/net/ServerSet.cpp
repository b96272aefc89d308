/*
 * Builds one server of each kind; the pki member is declared before web, so it exists before nginx
 * uses it.
 */
#include "support/net/ServerSet.h"

namespace tessival::test::net {

ServerSet::ServerSet(std::vector<WebPage> pages)
    : web(std::move(pages), &pki)
    , guarded(SquidServer::Options{"alice", "s3cret"})
    , socksAuth(DanteServer::Options{"bob", "pa55"})
{
}

} // namespace tessival::test::net
