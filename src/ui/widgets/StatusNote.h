#pragma once

class QString;
class QWidget;

namespace tessival::ui {

// What the last action did, in the status bar of the main window `inWindow` belongs to. It sits
// in the bar's normal field, so a menu item's hover tip covers it only while the pointer is on
// the item; it stays until the next action's note. Without such a field it is a plain message.
void ShowStatusNote(QWidget* inWindow, const QString& text);
// The note shown now, or an empty text.
QString StatusNote(QWidget* inWindow);

inline constexpr const char* kStatusNoteName = "readyLabel";

} // namespace tessival::ui
