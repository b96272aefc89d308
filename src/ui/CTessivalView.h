#pragma once

#include "core/Options.h"
#include "core/ProxyServer.h"
#include "ui/widgets/CommandListView.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessival {
struct AppState;
class BrowserProxySettings;
} // namespace tessival

namespace tessival::ui {

class ColumnMenu;
class ProxyFilterModel;
class ProxyListModel;
class SortHeader;

// The proxy list view: one row per entry of the document's list, with the entry's ticked flag
// as the row's check box. Commands act on the highlighted rows; the main window forwards its
// Edit and Tool commands here by this view's own identifiers.
class CTessivalView final : public CommandListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CTessivalView)

public:
    using CheckStarter = std::function<void(ProxyFilter)>;
    using SelectionCheckStarter = std::function<void(std::vector<std::size_t> positions)>;

    explicit CTessivalView(AppState& state, QWidget* parent = nullptr);
    ~CTessivalView() override;

    // May be null: setting and removing the browser proxy then fail with their messages.
    void SetBrowserProxySettings(BrowserProxySettings* settings) { browserProxy_ = settings; }
    void SetCheckStarter(CheckStarter starter) { startCheck_ = std::move(starter); }
    void SetSelectionCheckStarter(SelectionCheckStarter starter)
    {
        startSelectionCheck_ = std::move(starter);
    }

    bool OnCommand(int id) override;

    // Widths as the settings file keeps them; the widths a first start has are widened to fit
    // what the columns hold.
    void ApplyColumnWidths(const std::array<std::uint16_t, 7>& widths);
    // Until the user picks columns from the header's menu, those named stay hidden.
    void HideColumnsAtFirst(const QStringList& headers);
    std::array<std::uint16_t, 7> CurrentColumnWidths() const;

    // The "Proxy List" context menu, its items carrying the view's command ids.
    QMenu* CreateContextMenu(QWidget* parent);
    QMenu* CreateContextMenu() override { return CreateContextMenu(this); }
    // A third of the way into the first selected row's label, or into the view.
    QPoint KeyboardMenuPosition() const override;
    std::optional<std::size_t> FirstSelectedRow() const override;
    // The selected rows as positions in the proxy list, in list order.
    std::vector<std::size_t> SelectedListRows() const;

    // Narrows the rows shown; an empty text shows all.
    void SetFilterText(const QString& text);
    int ShownRowCount() const;
    int TotalRowCount() const;
    // What an empty list shows: how to fill it.
    static QString EmptyHint();

    ProxyListModel* ListModel() const { return model_; }
    ProxyFilterModel* FilterModel() const { return filter_; }
    SortHeader* Header() const { return header_; }

signals:
    // The rows shown and the rows of the list changed.
    void RowCountsChanged(int shown, int total);

protected:
    void paintEvent(QPaintEvent* event) override;
    int EditCommandId() const override;
    int DeleteCommandId() const override;
    int AddCommandId() const override;
    int CopyCommandId() const override;
    bool NeedsSelection(int id) const override;

private:
    void AddProxy();
    void EditProxy();
    void DeleteProxies();
    void CopyProxy();
    void SetBrowserProxy();
    void RemoveBrowserProxy();
    void SaveProxies();
    void ReadProxies(bool append);
    void SortByColumn(int column);

    AppState& state_;
    ProxyListModel* model_ = nullptr;
    ProxyFilterModel* filter_ = nullptr;
    std::vector<int> knownWidths_; // kept while a column is hidden
    SortHeader* header_ = nullptr;
    ColumnMenu* columnMenu_ = nullptr;
    BrowserProxySettings* browserProxy_ = nullptr;
    CheckStarter startCheck_;
    SelectionCheckStarter startSelectionCheck_;
};

} // namespace tessival::ui
