/*
 * Builds the options dialog: an icon list of the six pages on the left and a stacked widget on the
 * right that shows one page at a time. Every page is filled from the options in force when the
 * dialog is made, and ShowPage keeps the list and the stack on the same index. On OK each page
 * takes its fields into values_, which Result hands back.
 */
#include "ui/options/OptionsDialog.h"

#include "ui/options/OptionsCheckPage.h"
#include "ui/options/OptionsDownloadPage.h"
#include "ui/options/OptionsGeneralPage.h"
#include "ui/options/OptionsScanPage.h"
#include "ui/options/OptionsServePage.h"
#include "ui/options/OptionsTrustPage.h"
#include "ui/widgets/BarIcons.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessival::ui {

namespace {

// Indexed by the Page values, so these names must stay in the enum's order; ShowPage also uses
// them for the window title.
const char* const kPageNames[] = {"General", "Check", "Download", "Scan", "Trust", "Serve"};

} // namespace

OptionsDialog::OptionsDialog(const OptionsValues& current, QWidget* parent)
    : QDialog(parent)
    , pageList_(new QListWidget(this))
    , stack_(new QStackedWidget(this))
    , general_(new OptionsGeneralPage(this))
    , check_(new OptionsCheckPage(this))
    , download_(new OptionsDownloadPage(this))
    , scan_(new OptionsScanPage(this))
    , trust_(new OptionsTrustPage(this))
    , serve_(new OptionsServePage(this))
    , values_(current)
{
    setWindowTitle(QStringLiteral("Options"));
    pageList_->setViewMode(QListView::IconMode);
    pageList_->setIconSize(QSize(32, 32));
    pageList_->setMovement(QListView::Static);
    pageList_->setFlow(QListView::TopToBottom);
    pageList_->setWrapping(false);
    pageList_->setSpacing(6);
    pageList_->setSelectionMode(QAbstractItemView::SingleSelection);
    pageList_->setFixedWidth(96);
    // One list row per page, in enum order, so a row number is a page number.
    for (int page = 0; page < PageCount; ++page) {
        auto* item = new QListWidgetItem(DrawOptionsPageIcon(page),
                                         QString::fromLatin1(kPageNames[page]), pageList_);
        item->setTextAlignment(Qt::AlignHCenter);
        item->setSizeHint(QSize(80, 60));
    }
    // A click or the arrow keys switch pages: a highlight that moved without its page would
    // say one page is shown while another is.
    connect(pageList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowPage(pageList_->row(item)); });
    connect(pageList_, &QListWidget::currentRowChanged, this, &OptionsDialog::ShowPage);

    // Pages are added to the stack in enum order, which makes each stack index equal to its Page
    // value.
    for (OptionsPage* page :
         std::array<OptionsPage*, PageCount>{general_, check_, download_, scan_, trust_, serve_}) {
        page->Fill(current);
        // The page takes the whole area: its groups at the top, any room left below them.
        stack_->addWidget(page);
    }
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(stack_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(pageList_);
    top->addWidget(frame, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // Selects the first page; setCurrentRow moves the row from none to 0, so currentRowChanged
    // calls ShowPage once more, and that call finds nothing left to change.
    ShowPage(General);
}

int OptionsDialog::ShownPage() const
{
    return stack_->currentIndex();
}

void OptionsDialog::ShowPage(int page)
{
    // Numbers out of range are ignored, such as the -1 that currentRowChanged sends when the list
    // loses its current row.
    if (page < 0 || page >= PageCount)
        return;
    stack_->setCurrentIndex(page);
    // When this is called from currentRowChanged, the row is already current, so no further signal
    // is sent.
    pageList_->setCurrentRow(page);
    setWindowTitle(QStringLiteral("Options - ") + QString::fromLatin1(kPageNames[page]));
}

void OptionsDialog::accept()
{
    // The pages take their fields in this order rather than the list's; each writes into the same
    // values_, which began as the options in force.
    for (OptionsPage* page :
         std::array<OptionsPage*, PageCount>{check_, download_, scan_, general_, trust_, serve_})
        page->Take(values_);
    QDialog::accept();
}

} // namespace tessival::ui
