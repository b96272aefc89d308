/*
 * Declares the Check page. The constructor makes its widgets as children of the page, and the
 * accessors hand them out to be read or driven. filled_ holds the check options from the last Fill
 * and is where Take starts.
 */
#pragma once

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tessival::ui {

class CheckResourceModel;
class SpinNumberEdit;

// Check resources, check timeouts and threads, and what happens after a check run.
class OptionsCheckPage final : public OptionsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsCheckPage)

public:
    explicit OptionsCheckPage(QWidget* parent = nullptr);

    void Fill(const OptionsValues& values) override;
    void Take(OptionsValues& values) override;

    CheckResourceModel* Resources() const { return resources_; }
    QTableView* ResourceView() const { return view_; }
    SpinNumberEdit* ConnectTimeoutEdit() const { return connectTimeout_; }
    SpinNumberEdit* CheckTimeoutEdit() const { return checkTimeout_; }
    SpinNumberEdit* ThreadsEdit() const { return threads_; }
    QCheckBox* AutoSetBrowserProxyBox() const { return autoSetBrowserProxy_; }
    QCheckBox* AutoDeleteBox() const { return autoDelete_; }
    QCheckBox* AutoSelectBox() const { return autoSelect_; }
    QLineEdit* BestCountEdit() const { return bestCount_; }

public slots:
    // Connected to the Add, Edit and Delete buttons, to a double click on the table and to the
    // Delete key; Edit and Delete work on the table's current selection.
    void AddResource();
    void EditResource();
    void DeleteResources();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateEnabled();

    CheckResourceModel* resources_;
    QTableView* view_;
    SpinNumberEdit* connectTimeout_;
    SpinNumberEdit* checkTimeout_;
    SpinNumberEdit* threads_;
    QCheckBox* autoSetBrowserProxy_;
    QCheckBox* autoDelete_;
    QCheckBox* autoSelect_;
    QLineEdit* bestCount_;
    // The check options as last filled; Take copies them and changes only what its fields give.
    CheckOptions filled_;
};

} // namespace tessival::ui
