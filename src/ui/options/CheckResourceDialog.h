#pragma once

#include "core/CheckResource.h"

#include <QDialog>
#include <string>

class QLineEdit;

namespace tessival::ui {

// Verify URL and verify string of one check resource; the caller sets the title.
class CheckResourceDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckResourceDialog)

public:
    static constexpr int kUrlLimit = static_cast<int>(kMaxVerifyUrlLength);
    static constexpr int kVerifyStringLimit = static_cast<int>(kMaxVerifyStringLength);

    explicit CheckResourceDialog(QWidget* parent = nullptr);

    void SetValues(const std::string& url, const std::string& verifyString);
    std::string Url() const;
    std::string VerifyString() const;

    QLineEdit* UrlEdit() const { return url_; }
    QLineEdit* VerifyStringEdit() const { return verifyString_; }

public slots:
    // Trims the URL in its field before closing.
    void accept() override;

private:
    QLineEdit* url_;
    QLineEdit* verifyString_;
};

} // namespace tessival::ui
