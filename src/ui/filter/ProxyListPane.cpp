/*
 * Puts the filter line edit above the proxy view and drives the view's filter from it. Each edit
 * restarts a single-shot timer, and ApplyFilterNow passes the text on once typing pauses. An event
 * filter on the box lets Escape clear the box and apply at once, while Down, Return or Enter apply
 * and move focus to the list. The Find shortcut anywhere in the window selects the box.
 */
#include "ui/filter/ProxyListPane.h"

#include "ui/CTessivalView.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessival::ui {

namespace {

constexpr int kTypingPauseMs = 150;

} // namespace

ProxyListPane::ProxyListPane(CTessivalView* view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
    , filterBox_(new QLineEdit(this))
{
    filterBox_->setObjectName(QStringLiteral("filterBox"));
    filterBox_->setPlaceholderText(
        QStringLiteral("Filter by address, port, remark, type or status"));
    filterBox_->setClearButtonEnabled(true);
    filterBox_->installEventFilter(this);

    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        filterBox_->setFocus(Qt::ShortcutFocusReason);
        filterBox_->selectAll();
    });
    addAction(find);

    pause_.setSingleShot(true);
    pause_.setInterval(kTypingPauseMs);
    connect(&pause_, &QTimer::timeout, this, &ProxyListPane::ApplyFilterNow);
    // Each keystroke restarts the timer. Typing "http" with under 150 ms between keys filters
    // once, 150 ms after the last key.
    connect(filterBox_, &QLineEdit::textChanged, this, [this] { pause_.start(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(filterBox_);
    layout->addWidget(view_, 1);
    // Focus given to the pane goes to the list rather than the box.
    setFocusProxy(view_);
}

void ProxyListPane::ApplyFilterNow()
{
    pause_.stop();
    view_->SetFilterText(filterBox_->text());
}

bool ProxyListPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == filterBox_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape on an empty box is not taken here and goes on to the line edit as usual.
        if (key->key() == Qt::Key_Escape && !filterBox_->text().isEmpty()) {
            filterBox_->clear();
            ApplyFilterNow();
            return true;
        }
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter) {
            // The pending text is applied before the list gets focus, so the user lands on the
            // filtered rows.
            ApplyFilterNow();
            view_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessival::ui
