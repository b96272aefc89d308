#pragma once

class QMenu;

namespace tessival::ui {

// Gives every item of the menu (and of its submenus) that has no mnemonic one of its own: the
// first letter of a word not yet taken in that menu, else any free letter or digit, moving an
// earlier item's choice where that lets a later item have one. Items that already have one keep
// it; calling it again changes nothing.
void AssignMnemonics(QMenu& menu);

} // namespace tessival::ui
