/*
 * Builds the options page for verification and check history, both kept in the database, and moves
 * values between its widgets and OptionsValues. Fill shows values.trust and values.history, or
 * their defaults, and enables each group only when its optional is set. It uses note_ either to
 * give trustNote as the reason nothing can change or to show it beside editable fields. Take
 * writes trust back only when it is set, then history only when it is set and no field has failed
 * so far. The two Browse buttons fill their path fields from a file dialog.
 */
#include "ui/options/OptionsTrustPage.h"

#include "core/OptionRegistry.h"
#include "ui/options/FieldTaker.h"
#include "ui/options/FormBox.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/UiHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessival::ui {

OptionsTrustPage::OptionsTrustPage(QWidget* parent)
    : OptionsPage(parent)
    , endToEnd_(new QCheckBox(QStringLiteral("Verify end to end"), this))
    , detectType_(new QCheckBox(
          QStringLiteral("Find the type of entries imported or downloaded without one"), this))
    , judgeUrl_(new QLineEdit(this))
    , countryDatabase_(new QLineEdit(this))
    , browse_(new QPushButton(QStringLiteral("Browse..."), this))
    , caFile_(new QLineEdit(this))
    , browseCa_(new QPushButton(QStringLiteral("Browse..."), this))
    , targetUrl_(new QLineEdit(this))
    , targetString_(new QLineEdit(this))
    , targetStatus_(OptionSpin(kTargetStatusOption, this))
    , note_(new QLabel(this))
    , retries_(OptionSpin(kRetriesOption, this))
    , removeAfter_(OptionSpin(kRemoveAfterFailuresOption, this))
    , keepChecks_(OptionSpin(kKeepChecksOption, this))
    , keepDays_(OptionSpin(kKeepDaysOption, this))
    , bestBy_(new QComboBox(this))
{
    // Index 0 is time and index 1 is reliability. Fill and Take map BestBy to and from these
    // indices, so this order must stay.
    bestBy_->addItems({QStringLiteral("Fastest by time"), QStringLiteral("Most reliable")});
    judgeUrl_->setPlaceholderText(
        QStringLiteral("none: no anonymity level, no exit address; several: separated by spaces"));
    caFile_->setPlaceholderText(QStringLiteral("the system's authorities only"));
    targetUrl_->setPlaceholderText(QStringLiteral("none: the verify pages alone decide"));
    targetString_->setPlaceholderText(QStringLiteral("any text"));
    judgeUrl_->setMinimumWidth(320);
    countryDatabase_->setPlaceholderText(QStringLiteral("the system's GeoIP database"));
    note_->setWordWrap(true);
    note_->hide();

    detectType_->setToolTip(QStringLiteral(
        "Entries without a type marker are marked \"type unknown\"; the next check tries them as "
        "SOCKS5, SOCKS4, HTTP and HTTPS and keeps the first type that works"));

    // Puts a path field and its Browse button on one form row, the field taking all the spare
    // width.
    const auto withButton = [this](QLineEdit* field, QPushButton* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(button);
        return row;
    };
    auto* page = new QVBoxLayout(this);
    QFormLayout* verify = AddFormBox(*page, QStringLiteral("Verifying"));
    verify->addRow(endToEnd_);
    verify->addRow(detectType_);
    verify->addRow(QStringLiteral("&Judge URL:"), judgeUrl_);
    verify->addRow(QStringLiteral("C&ountry database:"), withButton(countryDatabase_, browse_));
    verify->addRow(QStringLiteral("Trusted &authorities (PEM):"), withButton(caFile_, browseCa_));
    verify->addRow(QStringLiteral("Target &URL:"), targetUrl_);
    verify->addRow(QStringLiteral("Target must &hold:"), targetString_);
    verify->addRow(QStringLiteral("Target &status:"), targetStatus_);
    QFormLayout* history = AddFormBox(*page, QStringLiteral("History"));
    history->addRow(QStringLiteral("&Retry failed checks:"), retries_);
    history->addRow(QStringLiteral("Remove after N consecutive &failures (0: never):"),
                    removeAfter_);
    history->addRow(QStringLiteral("Checks &kept per proxy:"), keepChecks_);
    history->addRow(QStringLiteral("&Days a check is kept:"), keepDays_);
    history->addRow(QStringLiteral("Select the &best N and the desktop proxy by:"), bestBy_);
    page->addWidget(note_);
    page->addStretch(1);
    connect(browse_, &QPushButton::clicked, this, &OptionsTrustPage::BrowseCountryDatabase);
    connect(browseCa_, &QPushButton::clicked, this, &OptionsTrustPage::BrowseCaFile);
}

void OptionsTrustPage::Fill(const OptionsValues& values)
{
    const bool stored = values.trust.has_value();
    // With no stored options the defaults are shown, so the disabled fields still read sensibly
    // beside the note.
    const TrustOptions options = values.trust.value_or(TrustOptions{});
    endToEnd_->setChecked(options.endToEnd);
    detectType_->setChecked(options.detectType);
    judgeUrl_->setText(ToQ(options.judgeUrl));
    countryDatabase_->setText(ToQ(options.countryDatabase));
    caFile_->setText(ToQ(options.caFile));
    targetUrl_->setText(ToQ(options.targetUrl));
    targetString_->setText(ToQ(options.targetString));
    targetStatus_->SetValue(options.targetStatus);
    // browse_ and browseCa_ are disabled with their fields, so no path can be picked into a page
    // whose trust values Take ignores.
    for (QWidget* field :
         {static_cast<QWidget*>(endToEnd_), static_cast<QWidget*>(detectType_),
          static_cast<QWidget*>(judgeUrl_), static_cast<QWidget*>(countryDatabase_),
          static_cast<QWidget*>(browse_), static_cast<QWidget*>(caFile_),
          static_cast<QWidget*>(browseCa_), static_cast<QWidget*>(targetUrl_),
          static_cast<QWidget*>(targetString_), static_cast<QWidget*>(targetStatus_)})
        field->setEnabled(stored);
    // History has its own enable flag, so its fields follow values.history alone, independently of
    // trust.
    const HistoryOptions history = values.history.value_or(HistoryOptions{});
    retries_->SetValue(history.retries);
    removeAfter_->SetValue(history.removeAfterFailures);
    keepChecks_->SetValue(history.keepChecks);
    keepDays_->SetValue(history.keepDays);
    // Any BestBy other than Reliability shows as the first entry.
    bestBy_->setCurrentIndex(history.bestBy == BestBy::Reliability ? 1 : 0);
    for (QWidget* field : {static_cast<QWidget*>(retries_), static_cast<QWidget*>(removeAfter_),
                           static_cast<QWidget*>(keepChecks_), static_cast<QWidget*>(keepDays_),
                           static_cast<QWidget*>(bestBy_)})
        field->setEnabled(values.history.has_value());
    // A damaged database kept aside is said too, though a fresh one holds the options now.
    note_->setVisible(!stored || !values.trustNote.empty());
    // When the options are stored, note_ shows trustNote bare, and given the visibility test above
    // only when it is non-empty.
    if (!stored)
        note_->setText(QStringLiteral("These options cannot be changed: ") + ToQ(values.trustNote));
    else
        note_->setText(ToQ(values.trustNote));
}

void OptionsTrustPage::Take(OptionsValues& values)
{
    if (!values.trust)
        return;
    // Work on a copy of the stored options. values.trust is replaced only after every trust field
    // has been taken.
    TrustOptions options = *values.trust;
    FieldTaker taker(this);
    taker.Other([&] { options.endToEnd = endToEnd_->isChecked(); });
    taker.Other([&] { options.detectType = detectType_->isChecked(); });
    taker.CheckedText(judgeUrl_->text(), options.judgeUrl, CheckJudgeUrl);
    taker.CheckedText(countryDatabase_->text(), options.countryDatabase, CheckCountryDatabase);
    taker.CheckedText(caFile_->text(), options.caFile, CheckCaFile);
    taker.CheckedText(targetUrl_->text(), options.targetUrl, CheckTargetUrl);
    // The target string is taken as plain text with no check, since any text is allowed, as its
    // placeholder says.
    taker.Text(targetString_->text(), options.targetString);
    // A status out of range would not be read back: keep what was stored.
    std::uint32_t status = options.targetStatus;
    taker.Number(targetStatus_->text(), status, kTargetStatusOption);
    if (OptionNamed(kTargetStatusOption).range.Holds(status))
        options.targetStatus = status;
    values.trust = options;
    // Trust is stored even when one of its fields failed, but history is not. A failure on a trust
    // field therefore keeps every history number as stored.
    if (!values.history || taker.Failed())
        return;
    HistoryOptions history = *values.history;
    // Each number is checked against the registry range of the option named beside it. Any failure
    // among them leaves the whole history as stored.
    taker.Number(retries_->text(), history.retries, kRetriesOption);
    taker.Number(removeAfter_->text(), history.removeAfterFailures, kRemoveAfterFailuresOption);
    taker.Number(keepChecks_->text(), history.keepChecks, kKeepChecksOption);
    taker.Number(keepDays_->text(), history.keepDays, kKeepDaysOption);
    taker.Other([&] {
        // Index 1 is Reliability; anything else, including no selection (-1), is Time.
        history.bestBy = bestBy_->currentIndex() == 1 ? BestBy::Reliability : BestBy::Time;
    });
    // A number out of range would be refused when read back: keep what was stored.
    if (!taker.Failed())
        values.history = history;
}

void OptionsTrustPage::BrowseCountryDatabase()
{
    const QString path = PickOpenFile(this, QStringLiteral("Country Database"),
                                      QStringLiteral("MaxMind Databases (*.mmdb);;All Files (*)"));
    // An empty result leaves the field as it was.
    if (!path.isEmpty())
        countryDatabase_->setText(path);
}

void OptionsTrustPage::BrowseCaFile()
{
    const QString path = PickOpenFile(this, QStringLiteral("Trusted Authorities"),
                                      QStringLiteral("PEM Files (*.pem *.crt);;All Files (*)"));
    // An empty result leaves the field as it was.
    if (!path.isEmpty())
        caFile_->setText(path);
}

} // namespace tessival::ui
