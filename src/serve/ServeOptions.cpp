#include "serve/ServeOptions.h"

#include "engine/TcpListen.h"
#include "store/BoundOptions.h"
#include "store/StoreDatabase.h"

namespace tessival::serve {

std::span<const BoundOption<ServeOptions>> ServeOptionFields()
{
    static const BoundOption<ServeOptions> kFields[] = {
        Bind<&ServeOptions::listen>(kServeListenOption, CheckServeListen, true),
        Bind<&ServeOptions::pick>(kServePickOption),
        Bind<&ServeOptions::maxConnections>(kServeMaxConnectionsOption),
    };
    return kFields;
}

ServeOptions LoadServeOptions(StoreDatabase& store)
{
    return LoadBoundOptions(store, ServeOptionFields());
}

bool SaveServeOptions(StoreDatabase& store, const ServeOptions& options)
{
    return CreateOptionsTable(store) && SaveBoundOptions(store, ServeOptionFields(), options);
}

std::optional<std::string> CheckServeListen(std::string_view listen)
{
    if (const auto bad = CheckAddressPort(listen))
        return bad;
    if (!IsLoopbackAddressPort(listen))
        return "the address to serve on must be a loopback ADDRESS:PORT such as 127.0.0.1:8877 "
               "(another address needs a password: use tessival-cli serve --user --password)";
    return std::nullopt;
}

} // namespace tessival::serve
