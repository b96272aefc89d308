/*
 * Routes each message box, question, modal dialog, file choice and URL opening through one global
 * hook table. When a test has installed hooks and the matching function is set, that function
 * answers; otherwise the real Qt dialog or desktop service runs. ScopedUiTestHooks installs a
 * table for its lifetime and then restores the one before it, so guards nest. File dialogs share
 * the folder given to SetFileDialogFolder.
 */
#include "ui/widgets/UiHooks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace tessival::ui {

namespace {

// Points at the hooks_ of the innermost live ScopedUiTestHooks, or is null; each hook is checked
// on its own, so a test may set only some.
UiTestHooks* activeHooks = nullptr;
QString fileDialogFolder;

// "Tessival Files (*.tvw);;...": "*.tvw"; nothing for "All Files (*)".
QString FirstPattern(const QString& filter)
{
    // The ')' is searched after the '(' so an earlier ')' cannot match; with no '(' the open < 0
    // check rejects it. Only the first filter's first pattern is taken: "Images (*.png *.jpg)"
    // gives "*.png".
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    const qsizetype close = filter.indexOf(QLatin1Char(')'), open + 1);
    if (open < 0 || close < 0)
        return {};
    const QString pattern = filter.mid(open + 1, close - open - 1).section(QLatin1Char(' '), 0, 0);
    return pattern == QLatin1String("*") ? QString() : pattern;
}

// Big enough for the name, size, type and date columns of the detailed view.
void PrepareFileDialog(QFileDialog& dialog, const QString& filter)
{
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(900, 560);
    if (!fileDialogFolder.isEmpty())
        dialog.setDirectory(fileDialogFolder);
    const QString pattern = FirstPattern(filter);
    if (!pattern.isEmpty())
        dialog.selectFile(pattern);
}

} // namespace

void ShowMessage(QWidget* parent, const QString& text)
{
    if (activeHooks && activeHooks->message) {
        activeHooks->message(text);
        return;
    }
    QMessageBox::warning(parent, QStringLiteral("Tessival"), text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text)
{
    if (activeHooks && activeHooks->question)
        return activeHooks->question(text);
    return QMessageBox::question(parent, QStringLiteral("Tessival"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

int ExecDialog(QDialog& dialog)
{
    if (activeHooks && activeHooks->dialog)
        return activeHooks->dialog(dialog);
    return dialog.exec();
}

void SetFileDialogFolder(const QString& folder)
{
    fileDialogFolder = folder;
}

QString PickOpenFile(QWidget* parent, const QString& caption, const QString& filter)
{
    if (activeHooks && activeHooks->file)
        return activeHooks->file(filter, false);
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    PrepareFileDialog(dialog, filter);
    // The file dialog also runs through ExecDialog, so a test with a dialog hook but no file hook
    // can still answer it; an accepted dialog with no selection counts as cancelled.
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString PickSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& defaultSuffix)
{
    if (activeHooks && activeHooks->file)
        return activeHooks->file(filter, true);
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    PrepareFileDialog(dialog, filter);
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool OpenUrl(const QString& url)
{
    if (activeHooks && activeHooks->url)
        return activeHooks->url(url);
    return QDesktopServices::openUrl(QUrl(url));
}

ScopedUiTestHooks::ScopedUiTestHooks(UiTestHooks hooks)
    : previous_(activeHooks)
    , hooks_(std::move(hooks))
{
    activeHooks = &hooks_;
}

ScopedUiTestHooks::~ScopedUiTestHooks()
{
    activeHooks = previous_;
}

} // namespace tessival::ui
