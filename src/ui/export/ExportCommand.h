#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QMainWindow;

namespace tessival {
struct AppState;
class FactSnapshot;
class HistorySnapshot;
struct ExportSelection;
enum class ExportFormat;
} // namespace tessival

namespace tessival::ui {

// File > Export: which proxies, in which format, then where.
class ExportDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportDialog)

public:
    explicit ExportDialog(QWidget* parent = nullptr);

    ExportFormat Format() const;
    // The save dialog's filter and default suffix for the format chosen.
    QString FileFilter() const;
    QString Suffix() const;
    ExportSelection Selection() const;

private:
    QComboBox* format_;
    QComboBox* filter_;
    QComboBox* type_;
    QComboBox* status_;
    QCheckBox* plain_;
};

// Asks with the dialog and a save-file dialog, then writes the proxies; shows a message when
// the file cannot be written. `facts` and `history` (each may be null) fill the fact and history
// fields of csv and json, as the command line's export does.
void ExportProxyFile(QWidget* parent, const AppState& state, const FactSnapshot* facts = nullptr,
                     const HistorySnapshot* history = nullptr);

// Puts "Export..." after "Import..." in the window's File menu; `facts` and `history` (each may
// be null) must outlive the window.
void InstallExportCommand(QMainWindow& window, const AppState& state,
                          const FactSnapshot* facts = nullptr,
                          const HistorySnapshot* history = nullptr);

} // namespace tessival::ui
