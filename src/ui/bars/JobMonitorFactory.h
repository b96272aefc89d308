#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace tessival {
class JobMonitor;
}

namespace tessival::ui {

// Makes the progress window of one run; the main window supplies it.
using JobMonitorFactory = std::function<std::unique_ptr<JobMonitor>(QWidget* parent)>;

} // namespace tessival::ui
