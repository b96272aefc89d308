#pragma once

#include <QDialog>

namespace tessival::ui {

// "About Tessival": the version line, a mail link to the support address and OK.
class AboutDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    static constexpr const char* kSupportAddress = "support@tessival.example.org";

    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace tessival::ui
