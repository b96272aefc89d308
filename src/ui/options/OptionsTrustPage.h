#pragma once

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessival::ui {

class SpinNumberEdit;

// How a check decides and what it learns: end-to-end verification, the judges, the country
// database, the authorities trusted beside the system's, the user's own target. These options live
// in the database beside the settings file; without one the page says why and changes nothing.
class OptionsTrustPage final : public OptionsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsTrustPage)

public:
    explicit OptionsTrustPage(QWidget* parent = nullptr);

    void Fill(const OptionsValues& values) override;
    void Take(OptionsValues& values) override;

    QCheckBox* EndToEndBox() const { return endToEnd_; }
    QCheckBox* DetectTypeBox() const { return detectType_; }
    QLineEdit* JudgeUrlEdit() const { return judgeUrl_; }
    QLineEdit* CountryDatabaseEdit() const { return countryDatabase_; }
    QPushButton* BrowseButton() const { return browse_; }
    QLineEdit* CaFileEdit() const { return caFile_; }
    QLineEdit* TargetUrlEdit() const { return targetUrl_; }
    QLineEdit* TargetStringEdit() const { return targetString_; }
    SpinNumberEdit* TargetStatusEdit() const { return targetStatus_; }
    QLabel* NoteLabel() const { return note_; }
    SpinNumberEdit* RetriesEdit() const { return retries_; }
    SpinNumberEdit* RemoveAfterEdit() const { return removeAfter_; }
    SpinNumberEdit* KeepChecksEdit() const { return keepChecks_; }
    SpinNumberEdit* KeepDaysEdit() const { return keepDays_; }
    QComboBox* BestByBox() const { return bestBy_; }

private:
    void BrowseCountryDatabase();
    void BrowseCaFile();

    QCheckBox* endToEnd_;
    QCheckBox* detectType_;
    QLineEdit* judgeUrl_;
    QLineEdit* countryDatabase_;
    QPushButton* browse_;
    QLineEdit* caFile_;
    QPushButton* browseCa_;
    QLineEdit* targetUrl_;
    QLineEdit* targetString_;
    SpinNumberEdit* targetStatus_;
    QLabel* note_;
    SpinNumberEdit* retries_;
    SpinNumberEdit* removeAfter_;
    SpinNumberEdit* keepChecks_;
    SpinNumberEdit* keepDays_;
    QComboBox* bestBy_;
};

} // namespace tessival::ui
