/*
 * Reads and writes the window-placement record as eleven integer keys in one settings group. A
 * table pairs each key name with a pointer to the WindowPlacement member it fills, and one loop
 * over that table does both the reading and the writing. MoveLegacySettings separately copies the
 * whole legacy organisation's settings into the current one and deletes the legacy file.
 */
#include "ui/WindowPlacement.h"

#include <QFile>
#include <QSettings>

namespace tessival::ui {

namespace {

// One settings key and the member it maps to, so reading and writing share one list and use the
// same names.
struct Field {
    const char* name;
    int WindowPlacement::*value;
};

// In the order they are written.
constexpr Field kFields[] = {
    {"Flag", &WindowPlacement::flag},
    {"ShowCmd", &WindowPlacement::showCmd},
    {"MinPositionX", &WindowPlacement::minPositionX},
    {"MinPositionY", &WindowPlacement::minPositionY},
    {"MaxPositionX", &WindowPlacement::maxPositionX},
    {"MaxPositionY", &WindowPlacement::maxPositionY},
    {"NormalPositionLeft", &WindowPlacement::normalLeft},
    {"NormalPositionTop", &WindowPlacement::normalTop},
    {"NormalPositionRight", &WindowPlacement::normalRight},
    {"NormalPositionBottom", &WindowPlacement::normalBottom},
    {"bMinStartupWindow", &WindowPlacement::minimizeAtStart},
};

constexpr const char* kGroup = "Window Placement";

} // namespace

WindowPlacement ReadWindowPlacement(QSettings& settings)
{
    WindowPlacement placement;
    settings.beginGroup(QLatin1String(kGroup));
    for (const Field& field : kFields) {
        bool ok = false;
        const int value = settings.value(QLatin1String(field.name)).toInt(&ok);
        // A missing key, or a value that does not convert to int, makes toInt fail, and the member
        // keeps its default.
        if (ok)
            placement.*field.value = value;
    }
    settings.endGroup();
    return placement;
}

void WriteWindowPlacement(QSettings& settings, const WindowPlacement& placement)
{
    settings.beginGroup(QLatin1String(kGroup));
    for (const Field& field : kFields)
        settings.setValue(QLatin1String(field.name), placement.*field.value);
    settings.endGroup();
}

void MoveLegacySettings()
{
    QSettings legacy{QLatin1String(kLegacySettingsOrganization),
                     QLatin1String(kSettingsApplication)};
    const QStringList keys = legacy.allKeys();
    if (keys.isEmpty())
        return;
    QSettings current{QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication)};
    // Current settings take precedence: legacy keys are copied only into an empty store and never
    // merged over existing values.
    if (current.allKeys().isEmpty()) {
        for (const QString& key : keys)
            current.setValue(key, legacy.value(key));
        current.sync();
    }
    // Cleared even when nothing was copied, so a later call finds no legacy keys and returns
    // early.
    legacy.clear();
    legacy.sync();
    // The legacy file is deleted as well as emptied.
    QFile::remove(legacy.fileName());
}

} // namespace tessival::ui
