/*
 * Provides a four-part address entry. Each part is a spin box limited to 0 to 255, and the parts
 * are separated by "." labels. Address packs the parts into one 32-bit value, first part in the
 * highest byte, and SetAddress unpacks such a value back into the parts. Focus given to the widget
 * goes to the first part.
 */
#include "ui/Ipv4Edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace tessival::ui {

Ipv4Edit::Ipv4Edit(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* part = new QSpinBox(this);
        part->setRange(0, 255);
        part->setButtonSymbols(QAbstractSpinBox::NoButtons);
        part->setAlignment(Qt::AlignCenter);
        part->setObjectName(QStringLiteral("part%1").arg(i));
        part->setAccessibleName(QStringLiteral("Address part %1").arg(i + 1));
        layout->addWidget(part);
        parts_[i] = part;
    }
    setFocusProxy(parts_[0]);
}

std::uint32_t Ipv4Edit::Address() const
{
    std::uint32_t address = 0;
    for (const QSpinBox* part : parts_)
        address = (address << 8) | static_cast<std::uint32_t>(part->value());
    return address;
}

void Ipv4Edit::SetAddress(std::uint32_t address)
{
    for (std::size_t i = 0; i < parts_.size(); ++i)
        parts_[i]->setValue(static_cast<int>((address >> (8 * (3 - i))) & 0xFF));
}

} // namespace tessival::ui
