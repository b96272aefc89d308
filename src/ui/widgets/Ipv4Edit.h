#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class QKeyEvent;
class QLineEdit;

namespace tessival::ui {

// A four-part IPv4 entry: "." and the right arrow move to the next part, as do three digits;
// the left arrow at a part's start goes back, Backspace too (taking the previous part's last
// digit when the part is empty); Tab leaves the field. A click selects the part under it. A
// digit typed over a selection, into a full part or over a part's lone 0 replaces it; a digit
// that would take a part past 255 is refused with a beep, a red mark and a tip saying why. Pasting
// a dotted address fills all four parts, and "a.b.c.d:port" also offers the port to the form
// (PortPasted). A part above 255 that arrives by other means is marked and kept as it came; an
// empty part reads as 0.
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
    // "a.b.c.d:port" was pasted; the form puts the port in its port field.
    void PortPasted(const QString& port);
    // A typed digit was refused: the part would have gone past 255 or three digits.
    void InputRefused(int part);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int IndexOf(const QObject* part) const;
    QLineEdit* FocusedPart() const;
    bool OnKey(int index, QKeyEvent* key);
    void FocusPart(int index, bool selectAll, bool atEnd);
    void OnPartEdited(int index);
    void MarkValidity();
    // True when the digit was refused (and the key is eaten).
    bool TakeDigit(int index, QChar digit);
    void Refuse(int index);
    // True when the paste was handled here (taken or refused); false lets the part take it.
    bool PasteAddress(int index, const QString& pasted);

    QLineEdit* frame_ = nullptr;
    std::array<QLineEdit*, 4> parts_{};
    bool forwarding_ = false;
    int advancedTo_ = -1; // the part focus moved to when the previous one filled up
};

} // namespace tessival::ui
