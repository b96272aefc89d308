/*
 * Builds a fixed-size About dialog: the application icon, the version line, a mail link to the
 * support address that opens through OpenUrl, and an OK button that accepts the dialog.
 */
#include "ui/AboutDialog.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/UiHooks.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

namespace tessival::ui {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Tessival"));
    auto* icon = new QLabel(this);
    icon->setPixmap(Icon(IconId::Application).pixmap(32, 32));
    // TESSIVAL_VERSION must expand to a string literal, since it is joined to the text at compile
    // time.
    auto* version = new QLabel(QStringLiteral("Tessival Version " TESSIVAL_VERSION), this);
    const QString address = QLatin1String(kSupportAddress);
    // Both %1 markers take the same address, so the link target and the shown text always match.
    auto* link = new QLabel(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address), this);
    link->setObjectName(QStringLiteral("supportLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links by itself; each activated link goes to OpenUrl instead.
    connect(link, &QLabel::linkActivated, this, [](const QString& url) { OpenUrl(url); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    // The icon spans the version and link rows and is aligned to their top.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(link, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    // The dialog takes the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace tessival::ui
