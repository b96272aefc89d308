/*
 * Describes the four list-file kinds by their dialog filter and default suffix, and runs the save
 * and read flows. Saving picks a file through the UI hooks, builds the content with a token writer
 * and writes its bytes to that file. Reading picks an existing file, reads all of it and passes a
 * token reader over the bytes to the caller's block.
 */
#include "ui/bars/ListFileCommands.h"

#include "core/FileIo.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"
#include "ui/widgets/UiHooks.h"

#include <QFile>
#include <filesystem>

namespace tessival::ui {

namespace {

std::filesystem::path ToPath(const QString& name)
{
    // encodeName gives the name in the local 8-bit encoding the filesystem expects, so non-ASCII
    // names survive the conversion to a std path.
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

} // namespace

ListFileKind ProxyFileKind()
{
    return {QStringLiteral("Tessival Proxy Servers (*.pls)"), QStringLiteral("pls")};
}

ListFileKind WebResourceFileKind()
{
    return {QStringLiteral("Tessival Web Resources (*.pdw)"), QStringLiteral("pdw")};
}

ListFileKind ScanTaskFileKind()
{
    return {QStringLiteral("Tessival Scan Tasks (*.psc)"), QStringLiteral("psc")};
}

ListFileKind TessivalFileKind()
{
    // Filters are separated by ";;", and the first one, workspace files, comes first in the
    // dialog. "tvw" is the default suffix for a save.
    return {QStringLiteral("Tessival Files (*.tvw);;Tessival Proxy Servers (*.pls);;"
                           "Tessival Web Resources (*.pdw);;Tessival Scan Tasks (*.psc)"),
            QStringLiteral("tvw")};
}

bool SaveListFile(QWidget* parent, const ListFileKind& kind,
                  const std::function<void(TokenWriter&)>& write)
{
    const QString name = PickSaveFile(parent, QStringLiteral("Save As"), kind.filter, kind.suffix);
    // An empty name means the dialog was cancelled or the hook returned nothing.
    if (name.isEmpty())
        return false;
    TokenWriter out;
    // The content is built fully in memory before anything touches the file.
    write(out);
    // A file that cannot be written is left as it was; the list files report nothing. Web
    // resources may carry the logins of their URLs.
    return WriteFileReplacing(ToPath(name), out.Bytes(), FileAccess::OwnerOnly);
}

bool ReadListFile(QWidget* parent, const ListFileKind& kind,
                  const std::function<void(TokenReader&)>& read)
{
    const QString name = PickOpenFile(parent, QStringLiteral("Open"), kind.filter);
    if (name.isEmpty())
        return false;
    const auto bytes = ReadWholeFile(ToPath(name));
    // An unreadable file returns false without calling the read block, just like a cancelled
    // dialog.
    if (!bytes)
        return false;
    TokenReader in(*bytes);
    read(in);
    return true;
}

} // namespace tessival::ui
