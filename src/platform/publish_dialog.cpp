// The "Publish to MQTT" dialog.
#include "publish_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tessaro {

// `check` is kept in `check_` and runs only when the user presses Publish, in accept.
PublishDialog::PublishDialog(QWidget* parent, const PublishRequest& proposed,
                             std::function<QString(const PublishRequest&)> check)
    : QDialog(parent), check_(std::move(check)) {
    setWindowTitle(QStringLiteral("Publish to MQTT"));
    setObjectName(QStringLiteral("publish_dialog"));
    auto* form = new QFormLayout;
    // Makes a named line edit holding `text`, adds it as a labelled row, and returns it so the
    // caller can set it up further.
    auto field = [&](const char* name, const QString& label, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        return e;
    };
    url_ = field("broker_url", QStringLiteral("&Broker URL:"), proposed.url);
    url_->setPlaceholderText(QStringLiteral("mqtt://host[:port][/prefix] or mqtts://…"));
    name_ = field("meter_name", QStringLiteral("Meter &name:"), proposed.name);
    user_ = field("broker_user", QStringLiteral("&User:"), proposed.user);
    password_ = field("broker_password", QStringLiteral("&Password:"), proposed.password);
    password_->setEchoMode(QLineEdit::Password);
    // A private certificate authority for mqtts://; empty trusts the system's.
    cafile_ = new QLineEdit(proposed.cafile, this);
    cafile_->setObjectName(QStringLiteral("broker_cafile"));
    cafile_->setPlaceholderText(QStringLiteral("mqtts: the system's certificate authorities"));
    auto* browse = new QPushButton(QStringLiteral("B&rowse…"), this);
    browse->setObjectName(QStringLiteral("browse_cafile"));
    // The file picker opens at the current text. Cancelling returns an empty name, which leaves
    // the field unchanged.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("CA certificates"), cafile_->text(),
                                                          QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
        if (!file.isEmpty()) cafile_->setText(file);
    });
    auto* ca_row = new QHBoxLayout;
    ca_row->addWidget(cafile_);
    ca_row->addWidget(browse);
    form->addRow(QStringLiteral("&CA file:"), ca_row);
    // The row's label belongs to a layout, so its mnemonic needs an explicit buddy in order to
    // move focus to the file box.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(ca_row))) label->setBuddy(cafile_);
    discovery_ = new QCheckBox(QStringLiteral("Announce to &Home Assistant (discovery)"), this);
    discovery_->setObjectName(QStringLiteral("ha_discovery"));
    discovery_->setChecked(proposed.ha_discovery);
    form->addRow(discovery_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("publish_problem"));
    problem_->setWordWrap(true);
    // Stays hidden until a check fails in accept.
    problem_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Publish"));
    // This connects to the overridden accept, so OK runs the check instead of closing at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &PublishDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PublishDialog::reject);
    // For screen readers: the boxes are named by their labels; each control says what it is for.
    problem_->setAccessibleName(tr("Problem"));
    const std::pair<QWidget*, QString> roles[] = {
        {this, tr("Sends the live readings to an MQTT broker")},
        {url_, tr("The broker's address, with an optional topic prefix")},
        {name_, tr("The meter's name in the topics; empty: a name made for it")},
        {user_, tr("The user name the broker asks for, if any")},
        {password_, tr("The password the broker asks for, if any")},
        {cafile_, tr("The certificate authority file that mqtts trusts; empty: the system's")},
        {browse, tr("Picks the certificate authority file")},
        {discovery_, tr("Lets Home Assistant find the meter's readings by itself")},
        {problem_, tr("Why the settings cannot be used")},
        {buttons->button(QDialogButtonBox::Ok), tr("Starts publishing with these settings")},
        {buttons->button(QDialogButtonBox::Cancel), tr("Closes the window without publishing")},
    };
    for (const auto& [control, role] : roles) control->setAccessibleDescription(role);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    url_->setFocus();
}

// Every text is trimmed except the password, whose spaces are kept as typed.
PublishRequest PublishDialog::request() const {
    PublishRequest r;
    r.url = url_->text().trimmed();
    r.name = name_->text().trimmed();
    r.user = user_->text().trimmed();
    r.password = password_->text();
    r.cafile = cafile_->text().trimmed();
    r.ha_discovery = discovery_->isChecked();
    return r;
}

void PublishDialog::accept() {
    // Without a check callback every request is accepted. A non-empty problem keeps the dialog
    // open, with the text shown below the form.
    const QString problem = check_ ? check_(request()) : QString();
    if (problem.isEmpty()) return QDialog::accept();
    problem_->setText(problem);
    problem_->show();
}

std::optional<PublishRequest> UserSeam::publish_settings(QWidget* parent, const PublishRequest& proposed,
                                                         const std::function<QString(const PublishRequest&)>& check) {
    PublishDialog dialog(parent, proposed, check);
    // `exec` runs the dialog modally. Settings come back only after Publish passed the check;
    // cancelling gives nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.request();
}

} // namespace tessaro
