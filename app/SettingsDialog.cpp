#include "app/SettingsDialog.h"

#include "app/AccessibleEventFilter.h"
#include "app/SpokenNotice.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(const QString &path, const Settings &fallback, QWidget *parent)
    : QDialog(parent), m_path(path)
{
    // Also when it opens alone, before any window.
    AccessibleEventFilter::install();
    setWindowTitle(tr("ZAVIK settings"));
    setObjectName(QStringLiteral("SettingsDialog"));
    const QString target = SettingsFile::linkTarget(path);
    // The file on a line of its own: the sentences then stay short enough
    // not to be broken inside a word.
    auto *intro = new QLabel(
        target == path
            ? tr("Enter what the service gave you. It is written to this file, readable by you only:") + u'\n' + path
            : tr("Enter what the service gave you. It is written to this file, readable by you only (%1 links "
                 "to it):")
                      .arg(path)
                  + u'\n' + target);
    intro->setWordWrap(true);
    m_url = new QLineEdit;
    m_url->setObjectName(QStringLiteral("url"));
    // Short enough to fit the box; the whole form in the tooltip.
    m_url->setPlaceholderText(QStringLiteral("https://…/app.php?appid=…&m=…"));
    m_url->setToolTip(tr("The service's address, such as %1")
                          .arg(QStringLiteral("https://service.example/app.php?appid=12345678&m=0123456789abcdef0123456789abcdef")));
    m_mutualKey = new QLineEdit;
    m_mutualKey->setObjectName(QStringLiteral("mutual_key"));
    m_mutualKey->setPlaceholderText(tr("such as 32 hex digits"));
    m_mutualKey->setToolTip(tr("The application credential the service issued, such as 32 hex digits."));
    m_desKey = new QLineEdit;
    m_desKey->setObjectName(QStringLiteral("des_key"));
    m_desKey->setPlaceholderText(tr("printable ASCII"));
    m_desKey->setToolTip(tr("The pass phrase shared with the service: printable ASCII, at most %1 characters.")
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
    m_notice = new SpokenNotice(this);
    // An old complaint goes as soon as a box changes.
    for (QLineEdit *box : {m_url, m_mutualKey, m_desKey})
        connect(box, &QLineEdit::textEdited, m_problem, &QLabel::hide);

    auto *form = new QFormLayout;
    form->addRow(tr("Service address (url):"), m_url);
    form->addRow(tr("Application credential (mutual_key):"), m_mutualKey);
    form->addRow(tr("Pass phrase (des_key):"), m_desKey);
    form->addRow(QString(), show);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    m_buttons = buttons;
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(560, sizeHint().height());
    // Values shown from one read, and that read's stamp: a save over a file
    // another program changed since is refused, never written back stale.
    QString unread;
    if (!readFile(&unread)) {
        m_readAs = FileStamp::of(path);
        showValues(fallback);
    }
}

void SettingsDialog::showValues(const Settings &values)
{
    m_url->setText(values.CG_ServerUrl.toString());
    // The address from its start, where the host is, not its end.
    m_url->setCursorPosition(0);
    m_mutualKey->setText(values.CG_MutualKey);
    m_desKey->setText(values.CG_DesKey);
}

// On failure the boxes and m_readAs keep what they had, so a stamp never goes with values from
// another read.
bool SettingsDialog::readFile(QString *error)
{
    FileStamp stamp;
    const std::optional<Settings> read = Settings::load(m_path, error, Settings::Use::Client, &stamp);
    if (!read)
        return false;
    m_readAs = stamp;
    showValues(*read);
    return true;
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
        offerReadAgain(true);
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
    // Heard wherever focus is, after the box at fault.
    m_notice->tell(problem);
}

void SettingsDialog::readAgain()
{
    QString error;
    if (!readFile(&error)) {
        showProblem(error, nullptr);
        return;
    }
    offerReadAgain(false);
    m_problem->hide();
}

void SettingsDialog::offerReadAgain(bool offered)
{
    // Made when offered and gone after, not hidden: a hidden button in the
    // box ends Tab at the control before it, and a screen reader names it.
    if (offered && !m_readAgain) {
        m_readAgain = m_buttons->addButton(tr("Read again"), QDialogButtonBox::ResetRole);
        m_readAgain->setObjectName(QStringLiteral("readAgain"));
        connect(m_readAgain, &QPushButton::clicked, this, &SettingsDialog::readAgain);
    } else if (!offered && m_readAgain) {
        m_buttons->removeButton(m_readAgain);
        m_readAgain->deleteLater();
        m_readAgain = nullptr;
    }
}

// The error is taken by value because each failed round reuses it for the next box's text.
std::optional<Settings> SettingsDialog::repairAfter(const QString &path, QString error)
{
    for (;;) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("ZAVIK"), error, QMessageBox::Close);
        box.setObjectName(QStringLiteral("SettingsError"));
        QPushButton *open = box.addButton(tr("Open settings…"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("openSettings"));
        box.setDefaultButton(open);
        box.exec();
        if (box.clickedButton() != open)
            return std::nullopt;
        // Empty settings are only the fallback; the constructor first tries to show what the file
        // holds.
        SettingsDialog dialog(path, Settings());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // What is returned comes from the file, not from the dialog, so a save that cannot be
        // loaded back leads to another round.
        std::optional<Settings> read = Settings::load(path, &error);
        if (read)
            return read;
    }
}
