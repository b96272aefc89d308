/*
 * Builds the add and edit dialog for one proxy entry and checks it on OK. The constructor fills
 * each widget from `initial`. `accept` first checks the address, then the other fields in a fixed
 * order. Only when every check passes does it write the fields into `entry_` and close the dialog.
 * Members of the entry that the dialog does not edit keep the values copied from `initial`.
 */
#include "ui/ProxyServerDialog.h"

#include "core/FieldChecks.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/UiHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <optional>

namespace tessival::ui {

namespace {

// Makes a named line edit whose maximum length stops typing past the limit; `accept` still checks
// the length itself.
QLineEdit* MakeTextField(QWidget* parent, const char* name, int maxLength)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setMaxLength(maxLength);
    return field;
}

} // namespace

ProxyServerDialog::ProxyServerDialog(const QString& caption, const ProxyServer& initial,
                                     QWidget* parent)
    : QDialog(parent)
    , entry_(initial)
{
    setWindowTitle(caption);

    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("type"));
    for (std::string_view type : kProxyTypes)
        type_->addItem(QString::fromLatin1(type.data(), static_cast<int>(type.size())));
    // `findText` gives -1 when the initial type is not among `kProxyTypes`, so such an entry opens
    // with the first type selected.
    const int typeIndex = type_->findText(QString::fromStdString(initial.type));
    type_->setCurrentIndex(typeIndex >= 0 ? typeIndex : 0);

    address_ = new Ipv4Edit(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->SetAddress(initial.address);

    // The validator accepts only digits but allows an empty text; the 1 to 65535 range is enforced
    // only in `accept`.
    port_ = MakeTextField(this, "port", 10);
    port_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
    port_->setText(QString::number(initial.port));
    // An address pasted with a port puts that port into the port field, replacing what was there.
    connect(address_, &Ipv4Edit::PortPasted, port_, &QLineEdit::setText);

    user_ = MakeTextField(this, "user", kMaxUserLength);
    user_->setText(QString::fromStdString(initial.user));
    password_ = MakeTextField(this, "password", kMaxPasswordLength);
    password_->setEchoMode(QLineEdit::Password);
    password_->setText(QString::fromStdString(initial.password));
    showPassword_ = new QCheckBox(tr("Show"), this);
    showPassword_->setObjectName(QStringLiteral("showPassword"));
    connect(showPassword_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    remark_ = MakeTextField(this, "remark", kMaxRemarkLength);
    remark_->setText(QString::fromStdString(initial.remark));

    auto* basic = new QGroupBox(QStringLiteral("Basic Info"), this);
    auto* basicLayout = new QFormLayout(basic);
    basicLayout->addRow(QStringLiteral("Proxy Type"), type_);
    basicLayout->addRow(QStringLiteral("Proxy Address"), address_);
    basicLayout->addRow(QStringLiteral("Proxy Port"), port_);

    auto* optional = new QGroupBox(QStringLiteral("Optional Info"), this);
    auto* optionalLayout = new QFormLayout(optional);
    optionalLayout->addRow(QStringLiteral("User"), user_);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(password_);
    passwordRow->addWidget(showPassword_);
    optionalLayout->addRow(QStringLiteral("Password"), passwordRow);
    optionalLayout->addRow(QStringLiteral("Remark"), remark_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProxyServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProxyServerDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(optional);
    layout->addWidget(buttons);
}

void ProxyServerDialog::accept()
{
    // When the address is not confirmed, the dialog stays open and none of the other fields is
    // looked at.
    if (!address_->ConfirmValid())
        return;
    const std::uint32_t address = address_->Address();
    const std::string type = type_->currentText().toStdString();
    const std::string password = password_->text().toStdString();
    const std::string remark = remark_->text().toStdString();
    const std::string user = user_->text().toStdString();
    // Written by `ParseUnsignedField` while the port is checked, and used only when every check
    // has passed.
    std::uint32_t port = 0;

    struct Check {
        QWidget* field;
        std::optional<std::string> message;
    };
    // Evaluated one by one, so a later field is only parsed once the earlier ones pass.
    const auto firstFailure = [&]() -> std::optional<Check> {
        if (auto message = CheckMaxLength(type, kMaxTypeLength))
            return Check{type_, message};
        if (auto message = CheckMaxLength(password, kMaxPasswordLength))
            return Check{password_, message};
        // For example "0", "70000" or an empty field fails here; the checks after this one are
        // then not run.
        if (auto message = ParseUnsignedField(port_->text().toStdString(), 1, 65535, port))
            return Check{port_, message};
        if (auto message = CheckMaxLength(remark, kMaxRemarkLength))
            return Check{remark_, message};
        if (auto message = CheckMaxLength(user, kMaxUserLength))
            return Check{user_, message};
        return std::nullopt;
    }();
    // The message is shown and focus moves to the failing field; its text is selected only when
    // that field is a line edit, so the type combo box is just focused.
    if (firstFailure) {
        ShowMessage(this, QString::fromStdString(*firstFailure->message));
        firstFailure->field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(firstFailure->field))
            edit->selectAll();
        return;
    }

    entry_.type = type;
    entry_.address = address;
    // The check allows at most 65535, so narrowing to 16 bits loses nothing.
    entry_.port = static_cast<std::uint16_t>(port);
    entry_.user = user;
    entry_.password = password;
    entry_.remark = remark;
    // Reached only when every check has passed, so the caller reads a fully validated `Entry()`.
    QDialog::accept();
}

} // namespace tessival::ui
