#pragma once

#include "protocol/Failure.h"
#include "protocol/Operation.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QLineEdit;
class ServiceClient;
namespace Ui {
class TFrmMain;
}

// The program's one window: three tabs of boxes and buttons, the output
// area, the heartbeat timer, and the log-out on close.
class TFrmMain : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HeartbeatIntervalMs = 900000;

    explicit TFrmMain(ServiceClient &client, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // Runs the session handshake; handshakeFinished follows.
    void FormCreate();

    QTimer *Timer1() { return &m_timer1; }

Q_SIGNALS:
    // The handshake has ended, with or without a reply: the window may be shown.
    void handshakeFinished();
    // An error was reported in a message box.
    void errorReported(const QString &message);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BtnRegClick();
    void Button2Click();
    void Button7Click();
    void Button9Click();
    void Button1Click();
    void Button5Click();
    void Timer1Timer();

    void onReply(Operation operation, const QString &reply, const Failure &failure);
    void onFailure(Operation operation, const QString &message);
    void onRefused(Operation operation, const QString &field);
    void onLoginAccepted();
    void onBusyChanged(bool busy);

    // Ends the close that waited for this log-out; false for any other exchange.
    bool closeAfterLogout(Operation operation);
    void showReply(const QString &reply);
    void reportError(const QString &message);
    // The boxes of an operation's typed fields, in the table's order.
    QList<QLineEdit *> boxesOf(Operation operation) const;
    QStringList textsOf(Operation operation) const;
    QLineEdit *boxFor(Operation operation, const QString &field) const;
    void setOperationButtonsEnabled(bool enabled);

    enum class CloseState { Open, LoggingOut, Closing };

    std::unique_ptr<Ui::TFrmMain> ui;
    ServiceClient &m_client;
    QTimer m_timer1;
    bool m_loginDone = false;
    CloseState m_closeState = CloseState::Open;
};
