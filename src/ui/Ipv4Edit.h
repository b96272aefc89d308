#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QSpinBox;

namespace tessival::ui {

// A four-part IPv4 entry: each part holds 0 to 255, so every state is a valid address.
class Ipv4Edit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Ipv4Edit)

public:
    explicit Ipv4Edit(QWidget* parent = nullptr);

    // Host byte order.
    std::uint32_t Address() const;
    void SetAddress(std::uint32_t address);

private:
    std::array<QSpinBox*, 4> parts_{};
};

} // namespace tessival::ui
