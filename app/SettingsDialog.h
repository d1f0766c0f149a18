#pragma once

#include "settings/Settings.h"

#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QLabel;
class SpokenNotice;
class QLineEdit;
class QPushButton;

// Asks for the three settings, checks them with the reader's rules and
// writes the settings file; on the first run, and for zavik --setup.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // The boxes show the file as it is now, its values and stamp read
    // together; fallback where it cannot be read.
    SettingsDialog(const QString &path, const Settings &fallback, QWidget *parent = nullptr);

    // What was written, once accepted.
    const Settings &settings() const { return m_settings; }

    void accept() override;

    // A settings file that cannot be used, before the window: a box says
    // why and offers this dialog; after a save the file is read again, and
    // the box comes back while it still cannot be used. Empty when the
    // person gives up (the box's Close, or the dialog's Cancel).
    static std::optional<Settings> repairAfter(const QString &path, QString error);

private:
    // Shows why nothing was saved, and puts focus on the box at fault, if any.
    void showProblem(const QString &problem, QLineEdit *fault);
    // The file as it is now, in the boxes, and taken as read from here on;
    // false, with *error, when it cannot be read.
    bool readFile(QString *error);
    void readAgain();
    // The button that reads the file again, there only while offered.
    void offerReadAgain(bool offered);
    void showValues(const Settings &values);

    QString m_path;
    Settings m_settings;
    QLineEdit *m_url;
    QLineEdit *m_mutualKey;
    QLineEdit *m_desKey;
    QLabel *m_problem;
    QDialogButtonBox *m_buttons;
    QPushButton *m_readAgain = nullptr;
    SpokenNotice *m_notice;
    // The file as it was when the dialog's values were read.
    FileStamp m_readAs;
};
