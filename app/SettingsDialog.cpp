#include "app/SettingsDialog.h"

#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(const QString &path, const Settings &current, QWidget *parent)
    : QDialog(parent), m_path(path), m_readAs(FileStamp::of(path))
{
    setWindowTitle(tr("ZAVIK settings"));
    setObjectName(QStringLiteral("SettingsDialog"));
    const QString target = SettingsFile::linkTarget(path);
    auto *intro = new QLabel(
        target == path
            ? tr("Enter what the service gave you. They are written to %1, readable by you only.").arg(path)
            : tr("Enter what the service gave you. They are written to %1, which %2 links to, readable by you "
                 "only.")
                  .arg(target, path));
    intro->setWordWrap(true);
    m_url = new QLineEdit(current.CG_ServerUrl.toString());
    m_url->setObjectName(QStringLiteral("url"));
    m_url->setPlaceholderText(QStringLiteral("https://service.example/app.php?appid=12345678&m=..."));
    m_mutualKey = new QLineEdit(current.CG_MutualKey);
    m_mutualKey->setObjectName(QStringLiteral("mutual_key"));
    m_mutualKey->setPlaceholderText(tr("the credential the service issued, such as 32 hex digits"));
    m_desKey = new QLineEdit(current.CG_DesKey);
    m_desKey->setObjectName(QStringLiteral("des_key"));
    m_desKey->setPlaceholderText(tr("the shared pass phrase: printable ASCII, at most %1 characters")
                                     .arg(SettingRules::MaxPassPhraseLength));
    m_desKey->setEchoMode(QLineEdit::Password);
    auto *show = new QCheckBox(tr("Show the pass phrase"));
    show->setObjectName(QStringLiteral("showPassPhrase"));
    connect(show, &QCheckBox::toggled, m_desKey, [this](bool on) {
        m_desKey->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->hide();

    auto *form = new QFormLayout;
    form->addRow(tr("Service address (url):"), m_url);
    form->addRow(tr("Application credential (mutual_key):"), m_mutualKey);
    form->addRow(tr("Pass phrase (des_key):"), m_desKey);
    form->addRow(QString(), show);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    // Offered when another program changed the file after it was read.
    m_readAgain = buttons->addButton(tr("Read again"), QDialogButtonBox::ResetRole);
    m_readAgain->setObjectName(QStringLiteral("readAgain"));
    m_readAgain->hide();
    connect(m_readAgain, &QPushButton::clicked, this, &SettingsDialog::readAgain);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(560, sizeHint().height());
}

void SettingsDialog::accept()
{
    const QString url = m_url->text().trimmed();
    const QString mutualKey = m_mutualKey->text().trimmed();
    const QString desKey = m_desKey->text();
    // The box at fault, if any, by the setting the reason is about.
    const std::array<QLineEdit *, SettingRules::Count> boxes = {m_url, m_mutualKey, m_desKey}; // in the order of SettingKey
    const std::optional<Settings::Fault> refused = Settings::faultIn(url, mutualKey, desKey);
    QLineEdit *fault = refused ? boxes[std::size_t(refused->key)] : nullptr;
    QString problem = refused ? refused->why : QString();
    if (fault) {
        showProblem(problem, fault);
        return;
    }
    m_settings.CG_ServerUrl = QUrl(url, QUrl::StrictMode);
    m_settings.CG_MutualKey = mutualKey;
    m_settings.CG_DesKey = desKey;
    switch (m_settings.save(m_path, &problem, m_readAs)) {
    case Settings::SaveResult::Saved:
        QDialog::accept();
        return;
    case Settings::SaveResult::Changed:
        m_readAgain->show();
        break;
    case Settings::SaveResult::Refused:
        break;
    }
    showProblem(problem, nullptr);
}

void SettingsDialog::showProblem(const QString &problem, QLineEdit *fault)
{
    m_problem->setText(problem);
    m_problem->show();
    // Taller with the text, so that the boxes keep their height.
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                      : layout()->totalSizeHint().height();
    if (height() < needed)
        resize(width(), needed);
    if (fault) {
        fault->setFocus(Qt::OtherFocusReason);
        fault->selectAll();
    }
}

void SettingsDialog::readAgain()
{
    QString error;
    const FileStamp stamp = FileStamp::of(m_path);
    const std::optional<Settings> read = Settings::load(m_path, &error);
    if (!read) {
        showProblem(error, nullptr);
        return;
    }
    m_readAs = stamp;
    m_url->setText(read->CG_ServerUrl.toString());
    m_mutualKey->setText(read->CG_MutualKey);
    m_desKey->setText(read->CG_DesKey);
    m_readAgain->hide();
    m_problem->hide();
}
