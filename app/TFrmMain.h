#pragma once

#include "client/Failure.h"
#include "protocol/Operation.h"

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

#include "client/ServiceClient.h"

class QLineEdit;
class QMenu;
class SpokenNotice;
class TestWindow;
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
    // A wait shorter than this shows no busy pointer: a quick reply does
    // not make the pointer flicker, and the start builds no cursor.
    static constexpr int BusyCursorDelayMs = 250;
    // The longest the window waits for the handshake's reply before it shows.
    static constexpr int ShowBoundMs = 250;
    // Counted from the close, for the exchange in flight to end (the
    // client gives any but the handshake a shorter bound of its own), and
    // again from the log-out's start: the program ends by then whatever
    // the service does.
    static constexpr int CloseDeadlineMs = 10000;
    // What a window manager's title bar may take of the screen's height.
    static constexpr int TitleBarAllowance = 40;
    // Closes from outside this close together are one close.
    static constexpr int SignalBurstMs = 100;
    static_assert(ServiceClient::FinishInFlightMs < CloseDeadlineMs,
                  "the exchange in flight is abandoned before the close gives up on the log-out");

    explicit TFrmMain(ServiceClient &client, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // Runs the session handshake, unless the client has sent it already;
    // handshakeFinished follows.
    void FormCreate();
    // Shows the window once the handshake's reply is in it, so that its
    // first paint is its settled picture; a service that holds the reply
    // gets the window at ShowBoundMs, its wait told, and one that is down
    // as soon as the failure is known.
    void showWithFirstReply();

    // A close from outside the window (a signal, the session ending): the
    // first closes it as its close button does, a later one ends the wait.
    void requestClose();

    // The settings file in use, which About names.
    void setSettingsPath(const QString &path) { m_settingsPath = path; }
    // A sentence shown after the first reply, as the program's own.
    void setStartupNote(const QString &note) { m_startupNote = note; }
    // The settings asked for from outside (the desktop entry's action): the
    // window comes forward and the dialog opens, at once or once the
    // session being opened has its reply.
    void showSettingsWhenReady();
    // Whether the dialog can be shown now, or once the session being opened
    // has its reply: not from the close on.
    bool canShowSettings() const { return !m_settingsPath.isEmpty() && !m_client.isClosing(); }

    // The family of the window's font: 宋体, or the first installed CJK face.
    static QString windowFamily();

Q_SIGNALS:
    // The handshake has ended, with or without a reply: the window may be shown.
    void handshakeFinished();
    // The close has ended: the log-out has been answered, its deadline has
    // passed, or a second close asked not to wait. The program may end.
    void closeFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    void onBusyChanged(bool busy);
    void onRequestSent(Operation operation);

    void finishClose();
    // The log-out that F5 or a save sends before the next handshake.
    bool isRenewalLogout(Operation operation) const;
    // On a screen smaller than the window: the form in a view that fits.
    void fitIntoScreen();
    // The handshake has ended, with a reply or without: controls may be used.
    void endHandshake();
    // F5: the session, if any, logged out and a new one opened.
    void connectAgain();
    void onStateChanged(ServiceClient::SessionState state);
    // 登录 disabled and the heartbeat running while logged in, or neither.
    void onLoginChanged();
    bool isLoggedIn() const;
    bool isIdle() const;
    void updateControls();
    // The service's reply, exactly as it came.
    void showReply(const QString &reply);
    void setMemo(const QString &text);
    // The start of a wait: shown in the empty output area, and spoken once
    // the wait has lasted BusyCursorDelayMs.
    void tellWait(const QString &text);
    // How the person knows an operation: its button's caption.
    QString captionOf(Operation operation) const;
    // The line that says why an operation brought no reply, and what to do.
    QString failureMessage(Operation operation, const Failure &failure) const;
    // One of the program's own messages, broken into lines that fit Memo1.
    void showOwnMessage(const QString &message);
    QString fittedToMemo(const QString &message) const;
    // Tooltips and accessible texts for every box and button, and Memo1's name.
    void describeControls();
    // 登录's, which says why it is off after a log-in.
    void describeLoginButton();
    QLineEdit *firstBoxOf(int tab) const;
    void switchTab(int step);
    void reportError(const QString &message);
    // The output area's context menu, made anew each time.
    QMenu *outputMenu();
    void popUpOutputMenu(const QPoint &at, bool byKeyboard);
    // By the menu key or Shift+F10.
    void popUpOutputMenuAtCaret();
    void showTrace();
    void showAbout();
    // The settings dialog over the window (Ctrl+,); saving applies them as F5 does.
    void openSettings();
    bool mayOpenSettings() const;
    // The boxes of an operation's typed fields, in the table's order.
    QList<QLineEdit *> boxesOf(Operation operation) const;
    QStringList textsOf(Operation operation) const;
    QLineEdit *boxFor(Operation operation, const QString &field) const;
    void setOperationButtonsEnabled(bool enabled);

    // For the window's tests (a friend): the timer, a short close deadline,
    // and how many errors the open box has shown.
    QTimer *Timer1() { return &m_timer1; }
    void setCloseDeadline(int milliseconds) { m_closeDeadline.setInterval(milliseconds); }
    int errorsShown() const { return m_errorBox ? m_errorRepeats : 0; }

    std::unique_ptr<Ui::TFrmMain> ui;
    ServiceClient &m_client;
    QTimer m_timer1;
    QTimer m_closeDeadline;
    QTimer m_busyCursor;
    QPointer<QMessageBox> m_errorBox;
    // What a screen reader speaks wherever focus is.
    SpokenNotice *m_notice = nullptr;
    QPointer<QWidget> m_traceWindow;
    QPointer<QWidget> m_settingsDialog;
    QString m_settingsPath;
    QString m_startupNote;
    int m_errorRepeats = 0;
    // The operation of the latest request sent, which the trace window names.
    std::optional<Operation> m_lastSent;
    // The settings were asked for from outside while they could not open yet.
    bool m_settingsWanted = false;
    // Since a close from outside began, to take a burst of signals as one.
    QElapsedTimer m_closeStarted;

    friend class TestWindow;
};
