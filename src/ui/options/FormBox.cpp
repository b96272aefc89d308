#include "ui/options/FormBox.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace tessival::ui {

QFormLayout* AddFormBox(QVBoxLayout& page, const QString& title)
{
    auto* box = new QGroupBox(title, page.parentWidget());
    auto* form = new QFormLayout(box);
    // Short numbers keep their own width; texts and choices take the row.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    page.addWidget(box);
    return form;
}

} // namespace tessival::ui
