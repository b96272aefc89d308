#pragma once

#include "ui/options/OptionsValues.h"

#include <QDialog>
#include <array>

class QListWidget;
class QListWidgetItem;
class QStackedWidget;

namespace tessival::ui {

class OptionsCheckPage;
class OptionsDownloadPage;
class OptionsGeneralPage;
class OptionsPage;
class OptionsScanPage;
class OptionsServePage;
class OptionsTrustPage;

// General, Check, Download, Scan, Trust and Serve, one page at a time beside a list of the pages.
class OptionsDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsDialog)

public:
    enum Page { General, Check, Download, Scan, Trust, Serve, PageCount };

    explicit OptionsDialog(const OptionsValues& current, QWidget* parent = nullptr);

    // What OK took from the pages; the options in force when cancelled.
    const OptionsValues& Result() const { return values_; }

    QListWidget* PageList() const { return pageList_; }
    int ShownPage() const;
    void ShowPage(int page);

    OptionsGeneralPage* GeneralPage() const { return general_; }
    OptionsCheckPage* CheckPage() const { return check_; }
    OptionsDownloadPage* DownloadPage() const { return download_; }
    OptionsScanPage* ScanPage() const { return scan_; }
    OptionsTrustPage* TrustPage() const { return trust_; }
    OptionsServePage* ServePage() const { return serve_; }

public slots:
    // Every page takes its fields (showing the first refusal of each); the dialog closes all the
    // same, as the values to apply are what the pages then hold.
    void accept() override;

private:
    QListWidget* pageList_;
    QStackedWidget* stack_;
    OptionsGeneralPage* general_;
    OptionsCheckPage* check_;
    OptionsDownloadPage* download_;
    OptionsScanPage* scan_;
    OptionsTrustPage* trust_;
    OptionsServePage* serve_;
    OptionsValues values_;
};

} // namespace tessival::ui
