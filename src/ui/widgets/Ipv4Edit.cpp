#include "ui/widgets/Ipv4Edit.h"

#include "ui/widgets/UiHooks.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolTip>

namespace tessival::ui {

namespace {

constexpr int kPartMax = 255;

int PartValue(const QLineEdit* part)
{
    return part->text().isEmpty() ? 0 : part->text().toInt();
}

} // namespace

Ipv4Edit::Ipv4Edit(QWidget* parent)
    : QWidget(parent)
{
    // One framed field, as the desktop draws a single entry, with the parts and dots inside.
    auto* frame = new QLineEdit(this);
    frame_ = frame;
    frame->setReadOnly(true);
    frame->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    const int partWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), frame);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* part = new QLineEdit(frame);
        part->setFrame(false);
        part->setValidator(validator);
        part->setMaxLength(3);
        part->setAlignment(Qt::AlignCenter);
        part->setMinimumWidth(partWidth);
        part->setObjectName(QStringLiteral("part%1").arg(i));
        part->setAccessibleName(QStringLiteral("Address part %1").arg(i + 1));
        part->installEventFilter(this);
        part->setText(QStringLiteral("0"));
        layout->addWidget(part, 1);
        const int index = static_cast<int>(i);
        connect(part, &QLineEdit::textEdited, this, [this, index] { OnPartEdited(index); });
        connect(part, &QLineEdit::textChanged, this, [this] {
            MarkValidity();
            emit AddressChanged();
        });
        parts_[i] = part;
    }
    frame->setMinimumWidth(4 * partWidth + fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                           8);
    setFocusProxy(parts_[0]);
}

std::uint32_t Ipv4Edit::Address() const
{
    std::uint32_t address = 0;
    for (const QLineEdit* part : parts_)
        address = (address << 8) | static_cast<std::uint32_t>(std::min(PartValue(part), kPartMax));
    return address;
}

void Ipv4Edit::SetAddress(std::uint32_t address)
{
    for (std::size_t i = 0; i < parts_.size(); ++i)
        parts_[i]->setText(QString::number((address >> (8 * (3 - i))) & 0xFF));
}

QString Ipv4Edit::Text() const
{
    QStringList texts;
    for (const QLineEdit* part : parts_)
        texts.append(QString::number(PartValue(part)));
    return texts.join(QLatin1Char('.'));
}

std::optional<int> Ipv4Edit::InvalidPart() const
{
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (PartValue(parts_[i]) > kPartMax)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

bool Ipv4Edit::ConfirmValid()
{
    const auto invalid = InvalidPart();
    if (!invalid)
        return true;
    ShowMessage(this,
                QStringLiteral("Please enter an integer between %1 and %2.").arg(0).arg(kPartMax));
    FocusPart(*invalid, true, false);
    return false;
}

bool Ipv4Edit::FillFromText(const QString& text)
{
    const QStringList pieces = text.trimmed().split(QLatin1Char('.'));
    if (pieces.size() > 4)
        return false;
    for (const QString& piece : pieces) {
        if (piece.size() > 3 || (!piece.isEmpty() && !piece.front().isDigit()))
            return false;
        bool number = false;
        piece.toInt(&number);
        if (!piece.isEmpty() && !number)
            return false;
    }
    for (qsizetype i = 0; i < pieces.size(); ++i)
        parts_[static_cast<std::size_t>(i)]->setText(pieces[i]);
    FocusPart(static_cast<int>(pieces.size()) - 1, false, true);
    return true;
}

int Ipv4Edit::IndexOf(const QObject* part) const
{
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i] == part)
            return static_cast<int>(i);
    }
    return -1;
}

void Ipv4Edit::FocusPart(int index, bool selectAll, bool atEnd)
{
    QLineEdit* part = parts_[static_cast<std::size_t>(index)];
    part->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        part->selectAll();
    else
        part->setCursorPosition(atEnd ? static_cast<int>(part->text().size()) : 0);
}

void Ipv4Edit::OnPartEdited(int index)
{
    const QLineEdit* part = parts_[static_cast<std::size_t>(index)];
    const int value = PartValue(part);
    // Only a full part moves on: moving on early would send the user's next digit to the
    // next part, splitting a number the user meant for this one. An invalid part stays for
    // the user to mend.
    if (part->text().size() == 3 && value <= kPartMax && index < 3 &&
        part->cursorPosition() == part->text().size()) {
        FocusPart(index + 1, true, false);
        advancedTo_ = index + 1;
    }
}

bool Ipv4Edit::TakeDigit(int index, QChar digit)
{
    QLineEdit* part = parts_[static_cast<std::size_t>(index)];
    QString text = part->text();
    if (part->hasSelectedText()) {
        text.replace(part->selectionStart(), part->selectedText().size(), digit);
    } else if (text == QLatin1String("0") || text.size() == 3) {
        // The initial 0 is a placeholder, never a leading digit of what the user types; a full
        // part has no room, so the digit starts it again rather than vanish.
        part->clear();
        text = digit;
    } else {
        text.insert(part->cursorPosition(), digit);
    }
    if (text.size() <= 3 && text.toInt() <= kPartMax) {
        if (part->property("refused").toBool()) {
            part->setProperty("refused", false);
            MarkValidity();
        }
        return false; // the part takes the key itself
    }
    Refuse(index);
    return true;
}

void Ipv4Edit::Refuse(int index)
{
    QApplication::beep();
    QLineEdit* part = parts_[static_cast<std::size_t>(index)];
    part->setProperty("refused", true);
    const QColor refused(255, 200, 200);
    for (QLineEdit* marked : {part, frame_}) {
        QPalette palette = marked->palette();
        palette.setColor(QPalette::Base, refused);
        marked->setPalette(palette);
    }
    const QString why = QStringLiteral("A part of an address is 0 to 255");
    part->setToolTip(why);
    QToolTip::showText(part->mapToGlobal(QPoint(0, part->height())), why, part);
    // Long enough to be seen; the next digit the part takes clears it sooner.
    QTimer::singleShot(1500, part, [this, part] {
        if (!part->property("refused").toBool())
            return;
        part->setProperty("refused", false);
        QToolTip::hideText();
        MarkValidity();
    });
    emit InputRefused(index);
}

bool Ipv4Edit::PasteAddress(int index, const QString& pasted)
{
    if (!pasted.contains(QLatin1Char('.')) && !pasted.contains(QLatin1Char(':')))
        return false; // a plain number goes into the part as usual
    const qsizetype colon = pasted.lastIndexOf(QLatin1Char(':'));
    const QString address = colon < 0 ? pasted : pasted.left(colon);
    const QString port = colon < 0 ? QString() : pasted.mid(colon + 1);
    bool number = false;
    const int portValue = port.toInt(&number);
    const bool portFits = colon < 0 || (number && !port.isEmpty() && port.front().isDigit() &&
                                        portValue >= 1 && portValue <= 65535);
    // With a port the address must be whole: the port belongs to all four parts.
    if (!portFits || (colon >= 0 && address.count(QLatin1Char('.')) != 3) ||
        !FillFromText(address)) {
        Refuse(index); // no part takes a piece of it
        return true;
    }
    if (colon >= 0)
        emit PortPasted(QString::number(portValue));
    return true;
}

void Ipv4Edit::MarkValidity()
{
    bool anyRefused = false;
    for (QLineEdit* part : parts_)
        anyRefused = anyRefused || part->property("refused").toBool();
    if (!anyRefused) {
        QPalette palette = frame_->palette();
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
        frame_->setPalette(palette);
    }
    for (QLineEdit* part : parts_) {
        const bool invalid = PartValue(part) > kPartMax;
        QPalette palette = part->palette();
        palette.setColor(QPalette::Text,
                         invalid ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
        if (!part->property("refused").toBool())
            palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
        part->setPalette(palette);
        if (!part->property("refused").toBool())
            part->setToolTip(invalid ? QStringLiteral("A part of an address is 0 to 255")
                                     : QString());
        part->setProperty("invalid", invalid);
    }
}

bool Ipv4Edit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = IndexOf(watched);
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    QLineEdit* part = parts_[static_cast<std::size_t>(index)];
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click takes the whole part, so what is typed next replaces it.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            FocusPart(index, true, false);
            return true;
        }
        return false;
    case QEvent::MouseMove: // no drag selection: the part is selected whole already
        return (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) != 0;
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::KeyPress:
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    // Keys belong to the part with focus, whichever part they were sent to.
    QLineEdit* focused = FocusedPart();
    if (focused != nullptr && focused != part) {
        QCoreApplication::sendEvent(focused, event);
        return true;
    }
    return OnKey(index, static_cast<QKeyEvent*>(event));
}

QLineEdit* Ipv4Edit::FocusedPart() const
{
    for (QLineEdit* part : parts_) {
        if (part->hasFocus())
            return part;
    }
    return nullptr;
}

void Ipv4Edit::keyPressEvent(QKeyEvent* event)
{
    // With a part focused, this is a key the part left unused on its way up. Otherwise it was
    // sent to the field as a whole: it goes to the first part.
    if (FocusedPart() != nullptr || forwarding_) {
        QWidget::keyPressEvent(event);
        return;
    }
    FocusPart(0, true, false);
    forwarding_ = true;
    QCoreApplication::sendEvent(parts_[0], event);
    forwarding_ = false;
}

bool Ipv4Edit::OnKey(int index, QKeyEvent* key)
{
    QLineEdit* part = parts_[static_cast<std::size_t>(index)];
    // A dot typed right after the part moved on by itself belongs to the part just finished.
    const bool justAdvanced = advancedTo_ == index;
    advancedTo_ = -1;
    const int cursor = part->cursorPosition();
    const bool atStart = cursor == 0 && !part->hasSelectedText();
    const bool atEnd = cursor == part->text().size() && !part->hasSelectedText();

    if (key->matches(QKeySequence::Paste))
        return PasteAddress(index, QApplication::clipboard()->text().trimmed());
    const QString typed = key->text();
    if (typed.size() == 1 && typed.front().isDigit() &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        return TakeDigit(index, typed.front());
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab leaves the whole field: the focus chain is walked from its last (or first) part.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            parts_[back ? 0 : 3]->setFocus(Qt::OtherFocusReason);
        }
        return false;
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Space:
        // On an empty part a dot waits for digits, as the desktop's own field does.
        if (index < 3 && !part->text().isEmpty() && !justAdvanced)
            FocusPart(index + 1, true, false);
        return true;
    case Qt::Key_Right:
        if (atEnd && index < 3 && key->modifiers() == Qt::NoModifier) {
            FocusPart(index + 1, true, false);
            return true;
        }
        break;
    case Qt::Key_Left:
        if (atStart && index > 0 && key->modifiers() == Qt::NoModifier) {
            FocusPart(index - 1, false, true);
            return true;
        }
        break;
    case Qt::Key_Backspace:
        if (atStart && index > 0) {
            const bool empty = part->text().isEmpty();
            FocusPart(index - 1, false, true);
            if (empty)
                parts_[static_cast<std::size_t>(index - 1)]->backspace();
            return true;
        }
        break;
    case Qt::Key_Home:
        if (key->modifiers() == Qt::NoModifier) {
            FocusPart(0, false, false);
            return true;
        }
        break;
    case Qt::Key_End:
        if (key->modifiers() == Qt::NoModifier) {
            FocusPart(3, false, true);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void Ipv4Edit::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        MarkValidity();
}

} // namespace tessival::ui
