#include "ui/bars/WorkspaceTree.h"

#include "core/ListFiles.h"
#include "ui/bars/BarCommands.h"
#include "ui/widgets/BarIcons.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Mnemonics.h"
#include "ui/widgets/UiHooks.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <system_error>
#include <vector>

namespace tessival::ui {

namespace {

namespace fs = std::filesystem;

QString DisplayName(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.filename().native()));
}

// Icon 1 to 4 for the list file extensions, 0 for anything else.
int ListFileIcon(const fs::path& name)
{
    std::string text = name.filename().native();
    const auto dot = text.rfind('.');
    std::string extension = dot == std::string::npos ? text : text.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "tvw")
        return 1;
    if (extension == "pls")
        return 2;
    if (extension == "pdw")
        return 3;
    if (extension == "psc")
        return 4;
    return 0;
}

bool NameLess(const fs::path& a, const fs::path& b)
{
    const QString left = DisplayName(a);
    const QString right = DisplayName(b);
    const int folded = left.compare(right, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : left < right;
}

bool RemoveAll(const fs::path& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

} // namespace

WorkspaceTree::WorkspaceTree(AppState& state, fs::path rootFolder, QWidget* parent)
    : QTreeWidget(parent)
    , state_(state)
    , root_(std::move(rootFolder))
    , remover_(RemoveAll)
{
    setObjectName(QStringLiteral("WorkspaceTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShadow(QFrame::Sunken);
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        std::error_code error;
        const fs::path path = ItemPath(item);
        if (fs::is_regular_file(path, error))
            AppendByExtension(path, state_);
        // Folders expand and collapse as trees do.
    });
    Refresh();
}

QString WorkspaceTree::EmptyHint()
{
    return QStringLiteral("No list files yet.\n\nFiles saved in the data folder with File > Save "
                          "(.tvw, .pls, .pdw, .psc) appear here: double-click one to add its "
                          "lists, right-click to reload or delete it.");
}

void WorkspaceTree::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const int margin = fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, EmptyHint());
}

fs::path WorkspaceTree::ItemPath(const QTreeWidgetItem* item)
{
    if (!item)
        return {};
    return fs::path(item->data(0, PathRole).toByteArray().toStdString());
}

QTreeWidgetItem* WorkspaceTree::NewItem(QTreeWidgetItem* parent, const fs::path& path, int icon)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, DisplayName(path));
    item->setIcon(0, DrawWorkspaceIcon(static_cast<WorkspaceIcon>(icon)));
    item->setData(0, IconRole, icon);
    item->setData(0, PathRole, QByteArray::fromStdString(path.native()));
    return item;
}

void WorkspaceTree::Fill(QTreeWidgetItem* parent, const fs::path& folder)
{
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    std::error_code error;
    // An unreadable folder lists no children.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            folders.push_back(it->path());
        else if (ListFileIcon(it->path().filename()) != 0)
            files.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    for (const fs::path& sub : folders) {
        QTreeWidgetItem* item = NewItem(parent, sub, 0);
        // A link to a folder is listed but not followed: it could lead back up and never end.
        std::error_code linkError;
        if (!fs::is_symlink(sub, linkError))
            Fill(item, sub);
    }
    for (const fs::path& file : files)
        NewItem(parent, file, ListFileIcon(file.filename()));
}

void WorkspaceTree::Refresh()
{
    clear();
    Fill(nullptr, root_);
    if (topLevelItemCount() > 0)
        topLevelItem(0)->setExpanded(true);
}

fs::path WorkspaceTree::SelectedPath() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? fs::path() : ItemPath(selected.constFirst());
}

void WorkspaceTree::ReloadFile()
{
    const fs::path path = SelectedPath();
    std::error_code error;
    if (!path.empty() && fs::exists(path, error) && !fs::is_directory(path, error))
        LoadByExtension(path, state_);
}

void WorkspaceTree::AppendFile()
{
    const fs::path path = SelectedPath();
    std::error_code error;
    if (!path.empty() && fs::exists(path, error) && !fs::is_directory(path, error))
        AppendByExtension(path, state_);
}

void WorkspaceTree::DeleteFile()
{
    const fs::path path = SelectedPath();
    if (path.empty())
        return;
    if (!remover_(path))
        ShowMessage(this, QStringLiteral("Delete File Error!"));
    Refresh();
}

bool WorkspaceTree::OnCommand(int id)
{
    switch (id) {
    case cmd::kReloadTessivalFile:
        ReloadFile();
        return true;
    case cmd::kAppendTessivalFile:
        AppendFile();
        return true;
    case cmd::kDeleteTessivalFile:
        DeleteFile();
        return true;
    case cmd::kRefreshTessivalFiles:
        Refresh();
        return true;
    default:
        return false;
    }
}

QMenu* WorkspaceTree::CreateContextMenu()
{
    auto* menu = new QMenu(QStringLiteral("WorkSpace"), this);
    const auto add = [this, menu](int id, const QString& text, const QIcon& icon) {
        QAction* action = menu->addAction(icon, text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(cmd::kReloadTessivalFile, QStringLiteral("Reload Tessival File"), Icon(IconId::Open));
    add(cmd::kAppendTessivalFile, QStringLiteral("Append Tessival File"), QIcon());
    add(cmd::kDeleteTessivalFile, QStringLiteral("Delete Tessival File"), Icon(IconId::Delete));
    menu->addSeparator();
    add(cmd::kRefreshTessivalFiles, QStringLiteral("Refresh Tessival Files"),
        Icon(IconId::Refresh));
    AssignMnemonics(*menu);
    return menu;
}

bool WorkspaceTree::HitsItemLabel(const QPoint& viewportPos, QTreeWidgetItem*& item) const
{
    item = itemAt(viewportPos);
    if (!item)
        return false;
    // The row runs to the right edge; only the icon and the name count as the item.
    const QRect cell = visualItemRect(item);
    const int labelRight =
        cell.left() + iconSize().width() + 8 + fontMetrics().horizontalAdvance(item->text(0));
    return viewportPos.x() >= cell.left() && viewportPos.x() <= labelRight;
}

std::optional<QPoint> WorkspaceTree::KeyboardMenuPosition() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const QRect cell = visualItemRect(selected.constFirst());
    const QPoint label = cell.topLeft() + QPoint(iconSize().width() + 4, 0);
    return viewport()->mapToGlobal(label + QPoint(30, 5));
}

void WorkspaceTree::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // a click beside the items does nothing and goes no further
    std::optional<QPoint> at;
    if (event->reason() == QContextMenuEvent::Mouse) {
        QTreeWidgetItem* item = nullptr;
        if (HitsItemLabel(event->pos(), item)) {
            setCurrentItem(item);
            at = event->globalPos();
        }
    } else {
        at = KeyboardMenuPosition();
    }
    if (!at)
        return;
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(*at);
}

} // namespace tessival::ui
