#pragma once

#include "ui/options/OptionsValues.h"

#include <QWidget>

namespace tessival::ui {

// One page of the options dialog: filled from the options in force, and on OK takes its
// fields into the values to apply.
class OptionsPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void Fill(const OptionsValues& values) = 0;
    virtual void Take(OptionsValues& values) = 0;
};

} // namespace tessival::ui
