#pragma once

class QSettings;

namespace tessival::ui {

// The organisation and application under which QSettings keeps the window placement and the
// docking layout.
inline constexpr const char* kSettingsOrganization = "Tessival";
inline constexpr const char* kSettingsApplication = "Tessival";
// Where earlier versions kept them; read once at start and moved.
inline constexpr const char* kLegacySettingsOrganization = "Local AppWizard-Generated Applications";

// Show commands as the placement values store them.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowCurrent = 5;
inline constexpr int kNoPendingShow = -1;

// The values of the "Window Placement" group; the defaults are those of a first start.
struct WindowPlacement {
    int flag = 2;
    int showCmd = kShowMaximized;
    int minPositionX = 0;
    int minPositionY = 0;
    int maxPositionX = -1;
    int maxPositionY = -1;
    int normalLeft = 111;
    int normalTop = 50;
    int normalRight = 730;
    int normalBottom = 500;
    int minimizeAtStart = 0;

    bool operator==(const WindowPlacement&) const = default;
};

// Missing values keep their defaults; values are used as read.
WindowPlacement ReadWindowPlacement(QSettings& settings);
void WriteWindowPlacement(QSettings& settings, const WindowPlacement& placement);

// Moves what earlier versions kept under the legacy organisation to the current one, unless the
// current one already holds settings; the legacy file is removed either way.
void MoveLegacySettings();

} // namespace tessival::ui
