/*
 * Watches info lines for one ending in " Failed" and keeps the next info line as the reason, once
 * only. Every line is passed on.
 */
#include "app/cli/FirstFailure.h"

namespace tessival::cli {

std::string FirstFailure::Reason() const
{
    const std::lock_guard guard(mutex_);
    return reason_;
}

bool FirstFailure::AddInfoLine(const std::string& text)
{
    {
        const std::lock_guard guard(mutex_);
        if (reason_.empty()) {
            if (afterFailure_)
                reason_ = text;
            afterFailure_ = text.ends_with(" Failed");
        }
    }
    return inner_.AddInfoLine(text);
}

} // namespace tessival::cli
