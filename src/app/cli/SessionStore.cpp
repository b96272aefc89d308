#include "app/cli/SessionStore.h"

#include "store/OpenStore.h"

#include <ostream>

namespace tessival::cli {

std::unique_ptr<StoreDatabase> OpenSessionStore(CliSession& session)
{
    if (session.readsOnly) {
        std::string note;
        auto store =
            StoreDatabase::OpenToRead(session.home / kStoreFileName, note, session.storeWait);
        if (!note.empty())
            session.err << "tessival-cli: warning: " << note << '\n';
        return store;
    }
    return OpenSessionStoreToWrite(session);
}

std::unique_ptr<StoreDatabase> OpenSessionStoreToWrite(CliSession& session)
{
    std::string note;
    auto store = OpenStore(session.home, note, session.storeWait);
    if (!note.empty())
        session.err << "tessival-cli: warning: " << note << '\n';
    return store;
}

} // namespace tessival::cli
