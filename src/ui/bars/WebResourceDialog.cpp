#include "ui/bars/WebResourceDialog.h"

#include "ui/widgets/QtText.h"
#include "ui/widgets/UiHooks.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessival::ui {

WebResourceDialog::WebResourceDialog(QWidget* parent)
    : QDialog(parent)
    , name_(new QLineEdit(this))
    , url_(new QLineEdit(this))
    , remark_(new QLineEdit(this))
{
    name_->setMaxLength(static_cast<int>(kWebNameLimit));
    url_->setMaxLength(static_cast<int>(kWebUrlLimit));
    remark_->setMaxLength(static_cast<int>(kWebRemarkLimit));
    url_->setMinimumWidth(360);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Web Name"), name_);
    form->addRow(QStringLiteral("Web URL"), url_);
    form->addRow(QStringLiteral("Remark"), remark_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &WebResourceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WebResourceDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void WebResourceDialog::SetValues(const WebResource& resource)
{
    name_->setText(ToQ(resource.name));
    url_->setText(ToQ(resource.url));
    remark_->setText(ToQ(resource.remark));
}

WebResource WebResourceDialog::Values() const
{
    return {FromQ(name_->text()), FromQ(url_->text()), FromQ(remark_->text())};
}

void WebResourceDialog::accept()
{
    WebResource fields = Values();
    const auto refusal = CheckWebResourceFields(fields);
    url_->setText(ToQ(fields.url));
    if (refusal) {
        ShowMessage(this, ToQ(*refusal));
        return;
    }
    QDialog::accept();
}

} // namespace tessival::ui
