/*
 * Edits one check resource's verify URL and verify string; closing with OK trims the URL and
 * refuses either text if it is over its length limit.
 */
#include "ui/options/CheckResourceDialog.h"

#include "core/FieldChecks.h"
#include "core/TextFormat.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/UiHooks.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessival::ui {

CheckResourceDialog::CheckResourceDialog(QWidget* parent)
    : QDialog(parent)
    , url_(new QLineEdit(this))
    , verifyString_(new QLineEdit(this))
{
    // These limits match the ones accept checks.
    url_->setMaxLength(kUrlLimit);
    verifyString_->setMaxLength(kVerifyStringLimit);
    url_->setMinimumWidth(360);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Verify URL"), url_);
    form->addRow(QStringLiteral("Verify String"), verifyString_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CheckResourceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CheckResourceDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CheckResourceDialog::SetValues(const std::string& url, const std::string& verifyString)
{
    url_->setText(ToQ(url));
    verifyString_->setText(ToQ(verifyString));
}

std::string CheckResourceDialog::Url() const
{
    return FromQ(url_->text());
}

std::string CheckResourceDialog::VerifyString() const
{
    return FromQ(verifyString_->text());
}

void CheckResourceDialog::accept()
{
    // The trimmed URL is written back to the field, so Url() after the dialog closes returns it
    // trimmed.
    const std::string trimmed(Trimmed(Url()));
    url_->setText(ToQ(trimmed));
    for (const auto& [text, limit] :
         {std::pair{trimmed, kUrlLimit}, std::pair{VerifyString(), kVerifyStringLimit}}) {
        // The first text over its limit shows its message and keeps the dialog open; nothing is
        // accepted.
        if (const auto refusal = CheckMaxLength(text, static_cast<std::size_t>(limit))) {
            ShowMessage(this, ToQ(*refusal));
            return;
        }
    }
    QDialog::accept();
}

} // namespace tessival::ui
