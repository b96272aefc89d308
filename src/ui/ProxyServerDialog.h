#pragma once

#include "core/ProxyServer.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tessival::ui {

class Ipv4Edit;

// The add and edit dialog of a proxy entry. OK checks the fields in the order type, password,
// port, remark, user; the first that breaks its rule is reported and the dialog stays open.
class ProxyServerDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyServerDialog)

public:
    static constexpr int kMaxTypeLength = 10;
    static constexpr int kMaxUserLength = 50;
    static constexpr int kMaxPasswordLength = 50;
    static constexpr int kMaxRemarkLength = 1000;

    ProxyServerDialog(const QString& caption, const ProxyServer& initial,
                      QWidget* parent = nullptr);

    // The initial entry with the dialog's fields; ticked flag, time and status as they came.
    ProxyServer Entry() const { return entry_; }

    void accept() override;

private:
    ProxyServer entry_;
    QComboBox* type_ = nullptr;
    Ipv4Edit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* showPassword_ = nullptr;
    QLineEdit* remark_ = nullptr;
};

} // namespace tessival::ui
