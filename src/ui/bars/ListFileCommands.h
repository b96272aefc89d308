#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tessival {
class TokenReader;
class TokenWriter;
} // namespace tessival

namespace tessival::ui {

// One kind of list file as its file dialogs offer it.
struct ListFileKind {
    QString filter; // Qt filter syntax
    QString suffix; // default extension
};

ListFileKind ProxyFileKind();
ListFileKind WebResourceFileKind();
ListFileKind ScanTaskFileKind();
// Workspace files first, then the three single-list kinds.
ListFileKind TessivalFileKind();

// Save: asks for a file (overwrite asks first) and writes the block. Read: asks for an existing
// file and reads it; a cancelled dialog changes nothing. Both false when nothing was done.
bool SaveListFile(QWidget* parent, const ListFileKind& kind,
                  const std::function<void(TokenWriter&)>& write);
bool ReadListFile(QWidget* parent, const ListFileKind& kind,
                  const std::function<void(TokenReader&)>& read);

} // namespace tessival::ui
