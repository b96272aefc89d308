#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tessival::ui {

// The lists hold UTF-8 byte strings; Qt holds UTF-16.
inline QString ToQ(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQ(const QString& text)
{
    return text.toStdString();
}

} // namespace tessival::ui
