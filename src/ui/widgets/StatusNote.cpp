/*
 * Finds the main window above a widget and writes or reads its note. The note goes into the status
 * bar's child label named by kStatusNoteName when there is one, and is otherwise the bar's
 * temporary message.
 */
#include "ui/widgets/StatusNote.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace tessival::ui {

namespace {

QMainWindow* MainWindowOf(QWidget* inWindow)
{
    // The walk starts at the widget itself and goes up through parents; a null widget, or one
    // under no main window, gives nullptr, so the show does nothing and the read gives an empty
    // text.
    for (QWidget* widget = inWindow; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

QLabel* NoteLabel(QMainWindow& window)
{
    return window.statusBar()->findChild<QLabel*>(QLatin1String(kStatusNoteName));
}

} // namespace

void ShowStatusNote(QWidget* inWindow, const QString& text)
{
    QMainWindow* window = MainWindowOf(inWindow);
    if (window == nullptr)
        return;
    QLabel* label = NoteLabel(*window);
    if (label == nullptr) {
        window->statusBar()->showMessage(text);
        return;
    }
    // A temporary message would hide the label while shown, so it is cleared first; the tooltip
    // carries the whole text where the label is cut short.
    window->statusBar()->clearMessage();
    label->setText(text);
    label->setToolTip(text);
}

QString StatusNote(QWidget* inWindow)
{
    QMainWindow* window = MainWindowOf(inWindow);
    if (window == nullptr)
        return {};
    const QLabel* label = NoteLabel(*window);
    return label != nullptr ? label->text() : window->statusBar()->currentMessage();
}

} // namespace tessival::ui
