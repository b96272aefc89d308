#pragma once

#include <QObject>
#include <functional>
#include <map>

class QAction;

namespace tessival::ui {

// One QAction per command of the main menu and the toolbar, with its menu text, status prompt,
// tooltip, icon and shortcut. Triggering an action calls `run` with its command identifier.
class CommandActions final {
public:
    CommandActions(QObject* owner, const std::function<void(int id)>& run);

    // Null for an identifier that has no action (the tray's and the lists' own commands).
    QAction* Action(int id) const;

private:
    std::map<int, QAction*> actions_;
};

} // namespace tessival::ui
