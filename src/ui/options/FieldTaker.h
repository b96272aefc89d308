#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

class QAbstractSpinBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace tessival::ui {

class Ipv4Edit;

// Takes a page's fields into their values in the page's order when OK is pressed. The first
// field that fails shows its message; it and every later field of the page keep the values
// they had, except that a number out of its range is still taken as typed.
class FieldTaker final {
public:
    explicit FieldTaker(QWidget* page)
        : page_(page)
    {
    }

    void Number(const QString& text, std::uint32_t& value, std::uint32_t min = 0,
                std::uint32_t max = std::numeric_limits<std::uint32_t>::max());
    // A number for the option of that name: refused outside the option's range where the
    // dialog checks it, otherwise any number.
    void Number(const QString& text, std::uint32_t& value, std::string_view option);
    void Flag(const QCheckBox* box, std::int32_t& value);
    void Choice(const QComboBox* box, std::uint32_t& value);
    void Text(const QString& text, std::string& value);
    // A text that `rule` accepts (nothing) or refuses (why, shown; the old value kept).
    void CheckedText(const QString& text, std::string& value,
                     const std::function<std::optional<std::string>(std::string_view)>& rule);
    // An address with a part above 255 fails with the range message and keeps the old value.
    void Address(Ipv4Edit& edit, std::uint32_t& value);
    // A timeout typed in whole seconds and held in milliseconds; a kept value loses its
    // fraction of a second, as the field never showed it.
    void Seconds(const QString& text, std::uint32_t& ms);
    template <typename Take>
    void Other(Take take)
    {
        if (!failed_)
            take();
    }

    bool Failed() const { return failed_; }

private:
    QWidget* page_;
    bool failed_ = false;
};

// Seconds as shown to milliseconds as held; a count too large for 32 bits stays at the largest
// instead of wrapping round to a small timeout.
std::uint32_t SecondsToMs(std::uint32_t seconds);
inline std::uint32_t MsToSeconds(std::uint32_t ms)
{
    return ms / 1000;
}

} // namespace tessival::ui
