/*
 * Builds the options page for the rotating gateway: a listen address field, a pick-rule combo
 * filled from serve::kPickRuleNames and a spin box for the connection limit. Fill copies
 * values.serve into the fields, or the defaults when there is none, and then disables every field
 * and shows trustNote as the reason. Take leaves values untouched when serve is empty. Otherwise
 * it works on a copy of the stored options and replaces values.serve with it only at the end, so
 * anything it does not set keeps its stored value.
 */
#include "ui/options/OptionsServePage.h"

#include "core/OptionRegistry.h"
#include "serve/PickRule.h"
#include "serve/ServeOptions.h"
#include "ui/options/FieldTaker.h"
#include "ui/options/FormBox.h"
#include "ui/options/SpinNumberEdit.h"
#include "ui/widgets/QtText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessival::ui {

OptionsServePage::OptionsServePage(QWidget* parent)
    : OptionsPage(parent)
    , listen_(new QLineEdit(this))
    , pick_(new QComboBox(this))
    , connections_(OptionSpin(kServeMaxConnectionsOption, this))
    , note_(new QLabel(this))
{
    listen_->setMinimumWidth(200);
    // Fill selects the stored rule by its text, so a stored name outside this list leaves the
    // combo's selection unchanged.
    for (const std::string_view name : serve::kPickRuleNames)
        pick_->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    note_->setWordWrap(true);
    note_->hide();
    auto* page = new QVBoxLayout(this);
    QFormLayout* gateway = AddFormBox(*page, QStringLiteral("Rotating Gateway"));
    gateway->addRow(QStringLiteral("&Serve on:"), listen_);
    gateway->addRow(QStringLiteral("&Pick upstream:"), pick_);
    gateway->addRow(QStringLiteral("&Connections at once:"), connections_);
    page->addWidget(note_);
    page->addStretch(1);
}

void OptionsServePage::Fill(const OptionsValues& values)
{
    // With no stored options the defaults are still shown, greyed out, so the fields never sit
    // empty beside the note.
    const bool stored = values.serve.has_value();
    const serve::ServeOptions options = values.serve.value_or(serve::ServeOptions{});
    listen_->setText(ToQ(options.listen));
    pick_->setCurrentText(ToQ(options.pick));
    connections_->SetValue(options.maxConnections);
    for (QWidget* field : {static_cast<QWidget*>(listen_), static_cast<QWidget*>(pick_),
                           static_cast<QWidget*>(connections_)})
        field->setEnabled(stored);
    note_->setVisible(!stored);
    if (!stored)
        note_->setText(QStringLiteral("These options cannot be changed: ") + ToQ(values.trustNote));
}

void OptionsServePage::Take(OptionsValues& values)
{
    if (!values.serve)
        return;
    serve::ServeOptions options = *values.serve;
    FieldTaker taker(this);
    // The listen text is checked together with the stored user, so the same address can pass or
    // fail depending on options.user.
    taker.CheckedText(listen_->text(), options.listen, [&options](std::string_view listen) {
        return serve::CheckGuardedListen(listen, options.user);
    });
    taker.Other([&] { options.pick = pick_->currentText().toStdString(); });
    std::uint32_t connections = options.maxConnections;
    taker.Number(connections_->text(), connections, kServeMaxConnectionsOption);
    // The range message was shown; a limit outside it is not one to serve with.
    if (OptionNamed(kServeMaxConnectionsOption).range.Holds(connections))
        options.maxConnections = connections;
    values.serve = options;
}

} // namespace tessival::ui
