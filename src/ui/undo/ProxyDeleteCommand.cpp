/*
 * Makes a delete from the proxy store undoable. The first redo runs the given removal once and
 * finds what it took by comparing a copy of the list taken before with the store after. Later
 * redos remove those same entries by matching them, and undo hands them back to the store with
 * their old positions.
 */
#include "ui/undo/ProxyDeleteCommand.h"

#include "core/ProxyStore.h"

namespace tessival::ui {

namespace {

ProxyList Copy(const ProxyStore& store)
{
    return store.Read([](const ProxyList& list) {
        ProxyList copy;
        copy.Reserve(list.Count());
        for (std::size_t i = 0; i < list.Count(); ++i)
            copy.AddLoaded(list.FieldsAt(i));
        return copy;
    });
}

} // namespace

ProxyDeleteCommand::ProxyDeleteCommand(ProxyStore& store, std::function<void()> remove,
                                       const QString& text)
    : QUndoCommand(text)
    , store_(store)
    , remove_(std::move(remove))
{
}

void ProxyDeleteCommand::redo()
{
    if (done_) {
        ProxyList gone;
        for (const auto& [position, entry] : removed_)
            gone.AddLoaded(entry);
        store_.RemoveIf([&gone](const ProxyServer& entry) { return gone.Find(entry); });
        return;
    }
    done_ = true;
    // The copy must be taken before remove_ runs. Each recorded position is an index into this
    // copy, so it is the entry's place before the delete.
    const ProxyList before = Copy(store_);
    remove_();
    remove_ = nullptr;
    store_.Read([&](const ProxyList& after) {
        ProxyServer entry;
        for (std::size_t i = 0; before.GetAt(i, entry); ++i) {
            if (!after.Find(entry))
                removed_.emplace_back(i, entry);
        }
    });
}

void ProxyDeleteCommand::undo()
{
    store_.Restore(removed_);
}

} // namespace tessival::ui
