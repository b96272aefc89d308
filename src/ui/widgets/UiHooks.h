#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tessival::ui {

// Every message box, modal dialog and file dialog of the program goes through these, so that
// tests can answer them instead of a user.

// A message box with the application's name as caption and an OK button.
void ShowMessage(QWidget* parent, const QString& text);
// A question with Yes and No, the application's name as caption; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text);
// QDialog::exec(), or the test's answer.
int ExecDialog(QDialog& dialog);
// The folder file dialogs open in: the data folder, set at start-up.
void SetFileDialogFolder(const QString& folder);
// An empty result means cancelled. The dialogs open in the file dialog folder, with the
// filter's first pattern ("*.tvw") in the name box; without a test's file answer they run
// through ExecDialog.
QString PickOpenFile(QWidget* parent, const QString& caption, const QString& filter);
QString PickSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& defaultSuffix);
// The desktop's handler for a URL (help, home page, mail); false when there is none.
bool OpenUrl(const QString& url);

struct UiTestHooks {
    std::function<void(const QString& text)> message;
    std::function<bool(const QString& text)> question;
    std::function<int(QDialog& dialog)> dialog;
    std::function<QString(const QString& filter, bool forSaving)> file;
    std::function<bool(const QString& url)> url;
};

// Installs the hooks until the returned guard is destroyed; only for tests.
class ScopedUiTestHooks final {
public:
    explicit ScopedUiTestHooks(UiTestHooks hooks);
    ~ScopedUiTestHooks();
    ScopedUiTestHooks(const ScopedUiTestHooks&) = delete;
    ScopedUiTestHooks& operator=(const ScopedUiTestHooks&) = delete;

private:
    UiTestHooks* previous_;
    UiTestHooks hooks_;
};

} // namespace tessival::ui
