#pragma once

#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace tessival::ui {

class CTessivalView;

// The main window's middle: the filter box above the proxy list view. The filter follows the
// typing after a short pause, so a long list is filtered once per word rather than per key.
class ProxyListPane final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyListPane)

public:
    ProxyListPane(CTessivalView* view, QWidget* parent = nullptr);

    QLineEdit* FilterBox() const { return filterBox_; }
    // Applies what the box holds now, without waiting for the pause.
    void ApplyFilterNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTessivalView* view_;
    QLineEdit* filterBox_;
    QTimer pause_;
};

} // namespace tessival::ui
