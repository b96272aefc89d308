#pragma once

class QFormLayout;
class QString;
class QVBoxLayout;

namespace tessival::ui {

// A titled group of the page's fields, added to `page`: labels on the left, fields beside them,
// spaced and aligned as the desktop's style lays out forms.
QFormLayout* AddFormBox(QVBoxLayout& page, const QString& title);

} // namespace tessival::ui
