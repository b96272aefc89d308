/*
 * Maps each IconId to a desktop theme name and a bundled SVG under :/icons/. It returns the
 * theme's icon, with the bundled one as the fallback. The bundled resources are registered once,
 * on the first call to Icon, before any lookup.
 */
#include "ui/widgets/Icons.h"

// The bundled icons live in a static library, whose resources the linker would drop unasked.
static void InitBundledIcons()
{
    // Qt's resource macro cannot be used inside a namespace, which is why this wrapper sits at
    // file scope.
    Q_INIT_RESOURCE(icons);
}

namespace tessival::ui {

namespace {

struct IconSource {
    const char* themeName; // nullptr: always the bundled drawing
    const char* bundled;
};

IconSource SourceOf(IconId id)
{
    switch (id) {
    case IconId::Open:
        return {"document-open", "open"};
    case IconId::Save:
        return {"document-save", "save"};
    case IconId::Add:
        return {"list-add", "add"};
    case IconId::Edit:
        return {"document-properties", "edit"};
    case IconId::Delete:
        return {"edit-delete", "delete"};
    case IconId::Copy:
        return {"edit-copy", "copy"};
    case IconId::SetBrowserProxy:
        return {"network-server", "set-proxy"};
    case IconId::RemoveBrowserProxy:
        return {"network-offline", "remove-proxy"};
    // Check and Refresh share the theme name view-refresh, so under a theme they look alike; only
    // their bundled drawings differ.
    case IconId::Check:
        return {"view-refresh", "check"};
    case IconId::Download:
        return {"go-down", "download"};
    case IconId::Scan:
        return {"edit-find", "scan"};
    case IconId::Options:
        return {"preferences-system", "options"};
    case IconId::HomePage:
        return {"go-home", "home-page"};
    case IconId::Help:
        return {"help-contents", "help"};
    case IconId::About:
        return {"help-about", "about"};
    case IconId::OpenWindow:
        return {"window-new", "open-window"};
    case IconId::Import:
        return {"document-import", "import"};
    case IconId::Exit:
        return {"application-exit", "exit"};
    case IconId::Undo:
        return {"edit-undo", "undo"};
    case IconId::Redo:
        return {"edit-redo", "redo"};
    case IconId::Refresh:
        return {"view-refresh", "refresh"};
    case IconId::Stop:
        return {"process-stop", "stop"};
    case IconId::Application:
        // These four always use the bundled drawing, whatever the theme.
        return {nullptr, "app"};
    case IconId::ThreadNode:
        return {nullptr, "thread-node"};
    case IconId::ThreadLine:
        return {nullptr, "thread-line"};
    case IconId::InfoLine:
        return {nullptr, "info-line"};
    }
    // Reached only for a value outside the named cases, and falls back to the application icon.
    return {nullptr, "app"};
}

} // namespace

QIcon Icon(IconId id)
{
    // A function-local static runs InitBundledIcons once on first use, and C++11 makes that first
    // run thread-safe.
    static const bool initialised = (InitBundledIcons(), true);
    (void)initialised;
    const IconSource source = SourceOf(id);
    // The bundled icon is built on every call, even when the theme has the icon, because it serves
    // as the fallback argument.
    const QIcon bundled(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(source.bundled)));
    if (source.themeName == nullptr)
        return bundled;
    // fromTheme returns the fallback when the current theme lacks the name.
    return QIcon::fromTheme(QLatin1String(source.themeName), bundled);
}

} // namespace tessival::ui
