#pragma once

#include "core/WebResourceList.h"

#include <QDialog>

class QLineEdit;

namespace tessival::ui {

// Name, URL and remark of one web resource; the caller sets the title.
class WebResourceDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebResourceDialog)

public:
    explicit WebResourceDialog(QWidget* parent = nullptr);

    void SetValues(const WebResource& resource);
    WebResource Values() const;

    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* UrlEdit() const { return url_; }
    QLineEdit* RemarkEdit() const { return remark_; }

public slots:
    // Trims the URL in its field, then keeps the dialog open on a field over its limit.
    void accept() override;

private:
    QLineEdit* name_;
    QLineEdit* url_;
    QLineEdit* remark_;
};

} // namespace tessival::ui
