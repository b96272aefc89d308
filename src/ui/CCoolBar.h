#pragma once

#include <QDockWidget>

namespace tessival::ui {

// A docking bar of the main window: a caption, one child control and the size it starts with.
class CCoolBar final : public QDockWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CCoolBar)

public:
    CCoolBar(const QString& caption, const QString& objectName, QSize defaultSize,
             QWidget* parent = nullptr);

    QSize sizeHint() const override { return defaultSize_; }

private:
    QSize defaultSize_;
};

} // namespace tessival::ui
