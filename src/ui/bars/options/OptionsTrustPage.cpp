#include "ui/bars/options/OptionsTrustPage.h"

#include "ui/UiHooks.h"
#include "ui/bars/QtText.h"
#include "ui/bars/options/FieldTaker.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessival::ui {

OptionsTrustPage::OptionsTrustPage(QWidget* parent)
    : OptionsPage(parent)
    , endToEnd_(new QCheckBox(QStringLiteral("Verify end to end"), this))
    , judgeUrl_(new QLineEdit(this))
    , countryDatabase_(new QLineEdit(this))
    , browse_(new QPushButton(QStringLiteral("Browse..."), this))
    , note_(new QLabel(this))
{
    judgeUrl_->setPlaceholderText(QStringLiteral("none: no anonymity level, no exit address"));
    judgeUrl_->setMinimumWidth(320);
    countryDatabase_->setPlaceholderText(QStringLiteral("the system's GeoIP database"));
    note_->setWordWrap(true);
    note_->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(endToEnd_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Judge URL"), this), 1, 0);
    grid->addWidget(judgeUrl_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Country database"), this), 2, 0);
    grid->addWidget(countryDatabase_, 2, 1);
    grid->addWidget(browse_, 2, 2);
    grid->addWidget(note_, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    connect(browse_, &QPushButton::clicked, this, &OptionsTrustPage::BrowseCountryDatabase);
}

void OptionsTrustPage::Fill(const OptionsValues& values)
{
    const bool stored = values.trust.has_value();
    const TrustOptions options = values.trust.value_or(TrustOptions{});
    endToEnd_->setChecked(options.endToEnd);
    judgeUrl_->setText(ToQ(options.judgeUrl));
    countryDatabase_->setText(ToQ(options.countryDatabase));
    for (QWidget* field : {static_cast<QWidget*>(endToEnd_), static_cast<QWidget*>(judgeUrl_),
                           static_cast<QWidget*>(countryDatabase_), static_cast<QWidget*>(browse_)})
        field->setEnabled(stored);
    // A damaged database kept aside is said too, though a fresh one holds the options now.
    note_->setVisible(!stored || !values.trustNote.empty());
    if (!stored)
        note_->setText(QStringLiteral("These options cannot be changed: ") + ToQ(values.trustNote));
    else
        note_->setText(ToQ(values.trustNote));
}

void OptionsTrustPage::Take(OptionsValues& values)
{
    if (!values.trust)
        return;
    TrustOptions options = *values.trust;
    FieldTaker taker(this);
    taker.Other([&] { options.endToEnd = endToEnd_->isChecked(); });
    taker.CheckedText(judgeUrl_->text(), options.judgeUrl, CheckJudgeUrl);
    taker.CheckedText(countryDatabase_->text(), options.countryDatabase, CheckCountryDatabase);
    values.trust = options;
}

void OptionsTrustPage::BrowseCountryDatabase()
{
    const QString path = PickOpenFile(this, QStringLiteral("Country Database"),
                                      QStringLiteral("MaxMind Databases (*.mmdb);;All Files (*)"));
    if (!path.isEmpty())
        countryDatabase_->setText(path);
}

} // namespace tessival::ui
