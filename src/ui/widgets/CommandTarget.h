#pragma once

namespace tessival::ui {

// A control that serves its own command identifiers (the proxy list view, the download and scan
// lists). Returns false for an identifier it does not know.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual bool OnCommand(int id) = 0;
};

} // namespace tessival::ui
