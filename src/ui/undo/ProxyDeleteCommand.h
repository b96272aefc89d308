#pragma once

#include "core/ProxyServer.h"

#include <QUndoCommand>
#include <functional>
#include <utility>
#include <vector>

namespace tessival {
class ProxyStore;
}

namespace tessival::ui {

// A delete from the proxy list that can be undone: the entries come back in their places with
// their results. What the delete took is found by comparing the list before and after it, so
// any way of deleting (the selection, all, the not working) is one command.
class ProxyDeleteCommand final : public QUndoCommand {
public:
    ProxyDeleteCommand(ProxyStore& store, std::function<void()> remove, const QString& text);

    void redo() override;
    void undo() override;
    std::size_t RemovedCount() const { return removed_.size(); }

private:
    ProxyStore& store_;
    std::function<void()> remove_; // the first time only; a redo removes by key
    bool done_ = false;
    std::vector<std::pair<std::size_t, ProxyServer>> removed_; // position before, entry
};

} // namespace tessival::ui
