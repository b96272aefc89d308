#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QMainWindow;

namespace tessival {
struct AppState;
class FactSnapshot;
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
// the file cannot be written. `facts` (may be null) fill the fact fields of csv and json.
void ExportProxyFile(QWidget* parent, const AppState& state, const FactSnapshot* facts = nullptr);

// Puts "Export..." after "Import..." in the window's File menu; `facts` (may be null) must
// outlive the window.
void InstallExportCommand(QMainWindow& window, const AppState& state,
                          const FactSnapshot* facts = nullptr);

} // namespace tessival::ui
