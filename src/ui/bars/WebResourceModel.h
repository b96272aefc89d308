#pragma once

#include "ui/bars/ListTableModel.h"

namespace tessival {
class WebResourceList;
}

namespace tessival::ui {

class WebResourceModel final : public ListTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebResourceModel)

public:
    enum Column { WebPage, WebUrl, Remark, ColumnCount };

    explicit WebResourceModel(WebResourceList& list, QObject* parent = nullptr);
    ~WebResourceModel() override;

    WebResourceList& List() { return list_; }

protected:
    std::size_t ListCount() const override;
    std::string CellText(std::size_t row, int column) const override;
    bool RemoveFromList(std::size_t row) override;

private:
    WebResourceList& list_;
};

} // namespace tessival::ui
