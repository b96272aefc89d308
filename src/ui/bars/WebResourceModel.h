#pragma once

#include "store/SourceHealth.h"
#include "ui/bars/ListTableModel.h"

#include <string>
#include <unordered_map>

namespace tessival {
class WebResourceList;
}

namespace tessival::ui {

class WebResourceModel final : public ListTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebResourceModel)

public:
    // The settings file keeps the widths of the first three; the health columns follow them.
    enum Column { WebPage, WebUrl, Remark, Found, New, Working, LastOutcome, ColumnCount };

    explicit WebResourceModel(WebResourceList& list, QObject* parent = nullptr);
    ~WebResourceModel() override;

    WebResourceList& List() { return list_; }
    // Each source's health by URL, as the database held it.
    void SetHealth(std::unordered_map<std::string, SourceHealth> health);
    const SourceHealth* HealthAt(std::size_t row) const;

protected:
    std::size_t ListCount() const override;
    std::string CellText(std::size_t row, int column) const override;
    bool RemoveFromList(std::size_t row) override;
    RowRestorer KeepRow(std::size_t row) override;

private:
    WebResourceList& list_;
    std::unordered_map<std::string, SourceHealth> health_;
};

} // namespace tessival::ui
