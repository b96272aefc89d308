#pragma once

#include <QAbstractSpinBox>
#include <cstdint>
#include <string_view>

namespace tessival::ui {

// A number box with spin buttons. The buttons and arrow keys stay within the range, but the
// box takes whatever is typed: the page checks the text when OK is pressed.
class SpinNumberEdit final : public QAbstractSpinBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpinNumberEdit)

public:
    SpinNumberEdit(std::uint32_t minimum, std::uint32_t maximum, QWidget* parent = nullptr);

    void SetValue(std::uint32_t value);
    void SetText(const QString& text);
    std::uint32_t Minimum() const { return minimum_; }
    std::uint32_t Maximum() const { return maximum_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& position) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    std::uint32_t minimum_;
    std::uint32_t maximum_;
};

// The spin buttons of the option of that name, within its registry's spin range.
SpinNumberEdit* OptionSpin(std::string_view option, QWidget* parent);

} // namespace tessival::ui
