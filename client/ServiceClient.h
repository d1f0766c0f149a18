#pragma once

#include "Exchange.h"
#include "Operation.h"
#include "Registration.h"
#include "Settings.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// The handshake and the account operations. Each builds one envelope from
// the values its caller passes, sends it through the exchange and reports
// the reply by signal; it knows nothing of any window.
class ServiceClient : public QObject
{
    Q_OBJECT

public:
    explicit ServiceClient(const Settings &settings, QObject *parent = nullptr);

    Exchange &exchange() { return m_exchange; }
    bool isBusy() const { return m_exchange.isBusy(); }

    void GetZAvikSeSsL();

    // The operations that carry typed values return false, and send
    // nothing, when one of them holds "&" (see operationRefused).
    bool UserReg(const Registration &form);
    bool UserLogin(const QString &user, const QString &pwd);
    void UserLogout();
    bool UserChangePwd(const QString &user, const QString &pwd, const QString &pwda, const QString &pwdb);
    void GetLgInfo();
    void UserTimeOut();
    bool RemoteLogout(const QString &user, const QString &pwd);

    // The handshake envelope and the seven common fields of the others.
    QString handshakeEnvelope() const;
    QString commonFields(const QString &api) const;

Q_SIGNALS:
    void replyReceived(Operation operation, const QString &reply);
    // An error that aborted the operation; nothing was stored or shown.
    void operationFailed(Operation operation, const QString &message);
    // A value would shift the envelope's fields; field names its key.
    void operationRefused(Operation operation, const QString &field);
    // A log-in reply held "123".
    void loginAccepted();
    void busyChanged(bool busy);

private:
    using Fields = QList<QPair<QString, QString>>;

    // date, mutualkey, appsafecode, sgin and md5, each after an "&".
    QString fieldsAfterToken() const;

    bool send(Operation operation, const QString &api, const Fields &ownFields);
    void post(Operation operation, const QString &envelope);

    Settings m_settings;
    Exchange m_exchange;
};
