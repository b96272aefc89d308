/*
 * Sends each blocking UI interaction (warning box, modal dialog, open and save pickers, opening a
 * URL) to a test hook when a hook set is installed and has that kind of hook, and otherwise to the
 * real Qt call. ScopedUiTestHooks installs a hook set for its own lifetime and puts the previous
 * one back when it is destroyed. Scopes can therefore nest, as long as they end in reverse order
 * of creation.
 */
#include "ui/UiHooks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace tessival::ui {

namespace {

// The hook set now in force. It points into the innermost live ScopedUiTestHooks, and is null when
// there is none.
UiTestHooks* activeHooks = nullptr;

} // namespace

void ShowMessage(QWidget* parent, const QString& text)
{
    if (activeHooks && activeHooks->message) {
        activeHooks->message(text);
        return;
    }
    QMessageBox::warning(parent, QStringLiteral("Tessival"), text, QMessageBox::Ok);
}

int ExecDialog(QDialog& dialog)
{
    if (activeHooks && activeHooks->dialog)
        return activeHooks->dialog(dialog);
    return dialog.exec();
}

QString PickOpenFile(QWidget* parent, const QString& caption, const QString& filter)
{
    // File hooks get only the filter and whether a save is wanted. The caption, parent and default
    // suffix are not passed to them.
    if (activeHooks && activeHooks->file)
        return activeHooks->file(filter, false);
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter, nullptr,
                                        QFileDialog::ReadOnly);
}

QString PickSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& defaultSuffix)
{
    if (activeHooks && activeHooks->file)
        return activeHooks->file(filter, true);
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    // Cancelling, or accepting with no file, gives an empty string, as a cancelled open picker
    // does.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void OpenUrl(const QString& url)
{
    if (activeHooks && activeHooks->url) {
        activeHooks->url(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

ScopedUiTestHooks::ScopedUiTestHooks(UiTestHooks hooks)
    : previous_(activeHooks)
    , hooks_(std::move(hooks))
{
    // Points at the member copy, so the hooks stay valid exactly as long as this object lives.
    activeHooks = &hooks_;
}

ScopedUiTestHooks::~ScopedUiTestHooks()
{
    // Puts back whatever was active before this scope, which is only right when scopes end in
    // reverse order.
    activeHooks = previous_;
}

} // namespace tessival::ui
