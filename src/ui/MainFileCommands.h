#pragma once

#include <filesystem>

class QWidget;

namespace tessival {
struct AppState;
}

namespace tessival::ui {

// The File menu's commands: each asks for a file, then reads or writes it; a failure is shown
// in a message box, a cancelled dialog does nothing.
void OpenTessivalFile(QWidget* parent, AppState& state);
void SaveTessivalFile(QWidget* parent, AppState& state);
// Entries the file gives no type are marked in the database of `home` (check.detect-type).
void ImportProxyFile(QWidget* parent, AppState& state, const std::filesystem::path& home);

} // namespace tessival::ui
