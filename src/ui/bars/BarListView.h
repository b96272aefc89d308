#pragma once

#include "ui/bars/JobMonitorFactory.h"
#include "ui/widgets/CommandListView.h"

#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>

namespace tessival::ui {

class ListTableModel;

// What the download and scan bars' lists share: column widths kept in the settings, the context
// menu opened from the keyboard a third of the way into the first selected row, the same seven
// commands (save, reload and append the list's file; add, edit and delete rows; the run) and the
// progress window their run reports to.
class BarListView : public CommandListView {
    Q_OBJECT

public:
    struct Command {
        int id;
        QString text;
        QIcon icon;
        std::function<void()> run;
    };
    // The context menu lists them in this order, with a separator after append and after delete.
    struct Commands {
        QString menuTitle;
        Command save, reload, append, add, edit, remove, run;
    };

    // The widths are read now and written back whenever the user resizes a column.
    BarListView(ListTableModel* model, std::span<std::uint16_t> columnWidths, Commands commands,
                QWidget* parent);

    QPoint KeyboardMenuPosition() const override;
    QMenu* CreateContextMenu() override;
    // The context menu's commands, also forwarded by the Tool menu.
    bool OnCommand(int id) override;
    // The progress window of its run; without one the run command does nothing.
    void SetJobMonitorFactory(JobMonitorFactory factory) { monitorFactory_ = std::move(factory); }

protected:
    ListTableModel* ListModel() const { return model_; }
    // Deletes the selected rows, as one step to undo, after asking when there are several
    // (`question` takes their number); stops with `failureMessage` when one cannot be deleted.
    void DeleteSelectedRows(const QString& question, const QString& failureMessage);
    // Null without a progress window.
    std::unique_ptr<JobMonitor> NewJobMonitor();

    int EditCommandId() const override { return commands_.edit.id; }
    int DeleteCommandId() const override { return commands_.remove.id; }
    int AddCommandId() const override { return commands_.add.id; }

private:
    ListTableModel* model_;
    std::span<std::uint16_t> widths_;
    Commands commands_;
    JobMonitorFactory monitorFactory_;
};

} // namespace tessival::ui
