#pragma once

#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace tessival::ui {

class CommandActions;

// The View menu's show and hide commands: each flips its bar, and its check mark follows the
// bar's visibility, whatever hid or showed the bar.
class BarToggles final {
public:
    // Visibility notices are received under `context`.
    BarToggles(QObject* context, const CommandActions& actions);

    // Command `id` shows and hides `bar`.
    void Add(int id, QWidget* bar);
    // False for a command that toggles no bar.
    bool Toggle(int id);
    // Every check mark as its bar stands now.
    void SyncChecks();

private:
    void SyncCheck(int id, const QWidget* bar);

    QObject* context_;
    const CommandActions& actions_;
    std::vector<std::pair<int, QWidget*>> bars_;
};

} // namespace tessival::ui
