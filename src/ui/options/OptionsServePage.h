#pragma once

#include "ui/options/OptionsPage.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tessival::ui {

class SpinNumberEdit;

// Where Tool > "Serve Working Proxies" listens, how it picks an upstream and how many clients it
// serves at once. Kept in the database beside the settings file; without one the page says why
// and changes nothing.
class OptionsServePage final : public OptionsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsServePage)

public:
    explicit OptionsServePage(QWidget* parent = nullptr);

    void Fill(const OptionsValues& values) override;
    void Take(OptionsValues& values) override;

    QLineEdit* ListenEdit() const { return listen_; }
    QComboBox* PickBox() const { return pick_; }
    SpinNumberEdit* ConnectionsEdit() const { return connections_; }

private:
    QLineEdit* listen_;
    QComboBox* pick_;
    SpinNumberEdit* connections_;
    QLabel* note_;
};

} // namespace tessival::ui
