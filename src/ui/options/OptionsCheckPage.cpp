/*
 * Builds the Check page of the options dialog: a table of check resources backed by
 * CheckResourceModel with Add, Edit and Delete buttons, the check run's timeouts and thread count,
 * and the switches for what happens after a check. Fill copies the check options into filled_ and
 * into the fields, and rebuilds the resource list. Take starts from filled_, passes each field
 * through a FieldTaker, and writes back the check options and the model's resources. The buttons,
 * a double click and the Delete key all act on the table's selection through the same three slots.
 */
#include "ui/options/OptionsCheckPage.h"

#include "core/OptionRegistry.h"
#include "ui/options/CheckResourceDialog.h"
#include "ui/options/CheckResourceModel.h"
#include "ui/options/FieldTaker.h"
#include "ui/options/FormBox.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/RowTable.h"
#include "ui/widgets/UiHooks.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace tessival::ui {

OptionsCheckPage::OptionsCheckPage(QWidget* parent)
    : OptionsPage(parent)
    , resources_(new CheckResourceModel(this))
    , view_(new QTableView(this))
    , connectTimeout_(OptionSpin("check.connect-timeout", this))
    , checkTimeout_(OptionSpin("check.timeout", this))
    , threads_(OptionSpin("check.threads", this))
    , autoSetBrowserProxy_(
          new QCheckBox(QStringLiteral("Auto Set the Desktop Proxy to the Best"), this))
    , autoDelete_(new QCheckBox(QStringLiteral("Auto Delete Not Working Proxies"), this))
    , autoSelect_(new QCheckBox(QStringLiteral("Auto Select the Best"), this))
    , bestCount_(new QLineEdit(this))
{
    view_->setModel(resources_);
    SetUpRowTable(*view_);
    // Wide enough for both fixed column widths, the frame on each side, a vertical scroll bar and
    // a few pixels more, so both columns show without a horizontal bar; with a 1-pixel frame and a
    // 16-pixel scroll bar that is 218 + 158 + 2 + 16 + 4 = 398.
    view_->setMinimumSize(218 + 158 + 2 * view_->frameWidth() +
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4,
                          160);
    view_->setColumnWidth(CheckResourceModel::VerifyUrl, 218);
    view_->setColumnWidth(CheckResourceModel::VerifyString, 158);
    // Sends the table's events through eventFilter below, where the Delete key removes the
    // selected rows.
    view_->installEventFilter(this);
    connect(view_, &QTableView::doubleClicked, this, &OptionsCheckPage::EditResource);

    auto* add = new QPushButton(QStringLiteral("&Add..."), this);
    auto* edit = new QPushButton(QStringLiteral("&Edit..."), this);
    auto* remove = new QPushButton(QStringLiteral("&Delete"), this);
    connect(add, &QPushButton::clicked, this, &OptionsCheckPage::AddResource);
    connect(edit, &QPushButton::clicked, this, &OptionsCheckPage::EditResource);
    connect(remove, &QPushButton::clicked, this, &OptionsCheckPage::DeleteResources);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    // Made after the fields below them, the buttons come right after the list they act on.
    QWidget::setTabOrder(view_, add);
    QWidget::setTabOrder(add, edit);
    QWidget::setTabOrder(edit, remove);
    QWidget::setTabOrder(remove, connectTimeout_);

    // Limits the count field to about the width of five digits.
    bestCount_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    auto* best = new QHBoxLayout;
    best->addWidget(autoSelect_);
    best->addWidget(bestCount_);
    best->addWidget(new QLabel(QStringLiteral("Proxies"), this));
    best->addStretch();

    auto* page = new QVBoxLayout(this);
    QFormLayout* resources = AddFormBox(*page, QStringLiteral("Check Resources"));
    resources->addRow(view_);
    resources->addRow(buttons);
    QFormLayout* run = AddFormBox(*page, QStringLiteral("Check Run"));
    run->addRow(QStringLiteral("&Connect timeout (s):"), connectTimeout_);
    run->addRow(QStringLiteral("Check &timeout (s):"), checkTimeout_);
    run->addRow(QStringLiteral("Check t&hreads:"), threads_);
    QFormLayout* after = AddFormBox(*page, QStringLiteral("After a Check"));
    after->addRow(autoSetBrowserProxy_);
    after->addRow(autoDelete_);
    after->addRow(best);
    page->addStretch(1);
    // Only a user's click updates the count field; setChecked in code emits no clicked signal, so
    // Fill calls UpdateEnabled itself.
    connect(autoSelect_, &QCheckBox::clicked, this, &OptionsCheckPage::UpdateEnabled);
}

void OptionsCheckPage::Fill(const OptionsValues& values)
{
    // Keeps the loaded check options so that Take can start from them: a field the taker refuses,
    // or a value this page does not show, goes back unchanged.
    filled_ = values.check;
    // Timeouts are held in milliseconds and shown in whole seconds, so 2500 ms shows as 2.
    connectTimeout_->SetValue(MsToSeconds(filled_.connectTimeoutMs));
    checkTimeout_->SetValue(MsToSeconds(filled_.checkTimeoutMs));
    threads_->SetValue(filled_.threads);
    autoSetBrowserProxy_->setChecked(filled_.autoSetBrowserProxy != 0);
    autoDelete_->setChecked(filled_.autoDeleteNotWorking != 0);
    autoSelect_->setChecked(filled_.autoSelectBest != 0);
    bestCount_->setText(QString::number(filled_.bestCount));
    // Empties the model one row at a time from the top before appending, so a second Fill replaces
    // the list rather than adding to it.
    while (resources_->rowCount() > 0)
        resources_->RemoveResource(0);
    for (const CheckResource& resource : values.checkResources)
        resources_->Append(resource);
    UpdateEnabled();
}

void OptionsCheckPage::Take(OptionsValues& values)
{
    // A copy: nothing reaches values until every field has been taken.
    CheckOptions check = filled_;
    FieldTaker taker(this);
    taker.Flag(autoDelete_, check.autoDeleteNotWorking);
    taker.Flag(autoSetBrowserProxy_, check.autoSetBrowserProxy);
    // Threads go through a local because the taker stores a number outside the option's range as
    // typed, and only the range test below lets it into check.
    std::uint32_t threads = check.threads;
    taker.Number(threads_->text(), threads, "check.threads");
    // The limit was said; a count beyond it is not one to run with.
    if (OptionNamed("check.threads").range.Holds(threads))
        check.threads = threads;
    taker.Seconds(checkTimeout_->text(), check.checkTimeoutMs);
    taker.Seconds(connectTimeout_->text(), check.connectTimeoutMs);
    taker.Number(bestCount_->text(), check.bestCount, "check.best-count");
    taker.Flag(autoSelect_, check.autoSelectBest);
    values.check = check;
    // The resources do not pass through the taker, so the list as edited is taken whether or not a
    // field above failed.
    values.checkResources = resources_->Resources();
}

void OptionsCheckPage::AddResource()
{
    CheckResourceDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Check Resource"));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    // An empty URL or verification string adds nothing and shows no message.
    if (dialog.Url().empty() || dialog.VerifyString().empty())
        return;
    resources_->Append({NormaliseCheckUrl(dialog.Url()), dialog.VerifyString(), 0});
}

void OptionsCheckPage::EditResource()
{
    // Only the first selected row is edited; with nothing selected the button or double click does
    // nothing.
    const auto row = FirstSelectedRow(*view_);
    if (!row)
        return;
    const CheckResource& current = resources_->Resources()[*row];
    CheckResourceDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Edit Check Resource"));
    dialog.SetValues(current.verifyUrl, current.verifyString);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    // Clearing either text in the dialog leaves the row as it was.
    if (dialog.Url().empty() || dialog.VerifyString().empty())
        return;
    resources_->SetTexts(static_cast<int>(*row), NormaliseCheckUrl(dialog.Url()),
                         dialog.VerifyString());
}

void OptionsCheckPage::DeleteResources()
{
    // Asks for the first selected row afresh after each removal, because removing a row moves the
    // rows below it up by one; the loop ends when no row is selected.
    for (auto row = FirstSelectedRow(*view_); row; row = FirstSelectedRow(*view_)) {
        // Stops at the first row the model refuses to remove, so that row and any rows still
        // selected stay in place.
        if (!resources_->RemoveResource(static_cast<int>(*row))) {
            ShowMessage(this, QStringLiteral("Delete Check Resource Error!"));
            return;
        }
    }
}

bool OptionsCheckPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only a Delete key pressed in the resource table is handled here, and it is consumed so the
    // table does not act on it as well.
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteResources();
        return true;
    }
    return OptionsPage::eventFilter(watched, event);
}

void OptionsCheckPage::UpdateEnabled()
{
    // The count matters only when the best proxies are selected automatically, so its field
    // follows that box.
    bestCount_->setEnabled(autoSelect_->isChecked());
}

} // namespace tessival::ui
