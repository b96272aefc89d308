#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;

namespace tessival::ui {

// A four-part IPv4 entry that behaves like the desktop's own: "." and the right arrow move to
// the next part, as do three digits or a value that cannot grow; Backspace and the left arrow
// at a part's start go back; pasting or typing a dotted address fills all four parts. A part
// above 255 is marked and kept as typed, never changed behind the user's back; an empty part
// reads as 0.
class Ipv4Edit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Ipv4Edit)

public:
    explicit Ipv4Edit(QWidget* parent = nullptr);

    // Host byte order; an invalid part counts as 255.
    std::uint32_t Address() const;
    void SetAddress(std::uint32_t address);

    // The first part above 255, if any.
    std::optional<int> InvalidPart() const;
    bool IsValid() const { return !InvalidPart().has_value(); }
    // The range message for the first invalid part, with focus on it; false when there was one.
    bool ConfirmValid();
    // "a.b.c.d" as shown, or several leading parts of it: fills the parts from the first.
    // False, and nothing changed, when the text is not such an address.
    bool FillFromText(const QString& text);
    QString Text() const;

    QLineEdit* Part(int index) const { return parts_[static_cast<std::size_t>(index)]; }

signals:
    void AddressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int IndexOf(const QObject* part) const;
    void FocusPart(int index, bool selectAll, bool atEnd);
    void OnPartEdited(int index);
    void MarkValidity();

    std::array<QLineEdit*, 4> parts_{};
    int advancedTo_ = -1; // the part focus moved to when the previous one filled up
};

} // namespace tessival::ui
