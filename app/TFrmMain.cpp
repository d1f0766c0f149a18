#include "app/TFrmMain.h"

#include "app/AccessibleEventFilter.h"
#include "app/AccessibleRole.h"
#include "app/FittedText.h"
#include "app/ServiceSettingsOf.h"
#include "app/SettingsDialog.h"
#include "app/SpokenNotice.h"
#include "client/ServiceClient.h"
#include "client/TraceLog.h"
#include "zavik/Version.h"
#include "protocol/Operations.h"
#include "ui_FormMain.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QTabBar>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeySequence>
#include <QShortcut>
#include <QGuiApplication>
#include <QWindow>
#include <QLabel>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QApplication>

namespace {

// Set on the window while a request is out, for its accessible state.
constexpr char BusyProperty[] = "zavikBusy";

// The window is a frame to a screen reader, as every top-level window is
// (a plain top-level QWidget would be reported as a filler), and busy while
// a request is out.
class MainWindowAccessible : public QAccessibleWidget
{
public:
    explicit MainWindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = widget()->property(BusyProperty).toBool();
        return state;
    }
};

QAccessibleInterface *mainWindowAsFrame(const QString &className, QObject *object)
{
    if (className == QLatin1String("TFrmMain") && object && object->isWidgetType())
        return new MainWindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void sizeLabelsOf(QWidget *page)
{
    if (page)
        for (QLabel *label : page->findChildren<QLabel *>())
            label->adjustSize();
}

} // namespace

QString TFrmMain::windowFamily()
{
    // 宋体 where it is installed, else the first installed CJK face. One
    // family, chosen once: each missing name costs a fontconfig match.
    static const QString family = [] {
        const QStringList wanted = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                    QStringLiteral("WenQuanYi Zen Hei")};
        // Installed names first, from the list of families: asking for a
        // name that is not installed goes through fontconfig's substitution
        // rules, which costs more than the rest of the choice together.
        const QStringList installed = QFontDatabase::families();
        for (const QString &name : wanted)
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        // Then a name the desktop's font configuration makes another face.
        for (const QString &name : wanted)
            if (QFontDatabase::hasFamily(name))
                return name;
        return wanted.first();
    }();
    return family;
}

TFrmMain::TFrmMain(ServiceClient &client, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TFrmMain>()), m_client(client)
{
    // Qt keeps a factory installed again only once.
    QAccessible::installFactory(mainWindowAsFrame);
    AccessibleEventFilter::install();
    // Font and face first: the form's controls take them as they are made,
    // rather than each being told of a change afterwards.
    QFont font = this->font();
    font.setFamily(windowFamily());
    font.setPixelSize(13);
    setFont(font);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    ui->setupUi(this);
    setObjectName(QStringLiteral("FrmMain"));
    setFixedSize(610, 457);

    // Every caption is on a tab page: those of the page in front are sized
    // to their text now, the others' as their page comes to the front, so
    // that a start measures (and loads the glyphs of) only what it shows.
    sizeLabelsOf(ui->PageControl1->currentWidget());
    // Laid out now, not at the first show: a message that comes before the
    // window shows is fitted to the area it is shown in.
    ui->Panel1->layout()->activate();
    QResizeEvent laidOut(ui->Memo1->size(), QSize());
    QCoreApplication::sendEvent(ui->Memo1, &laidOut);
    fitIntoScreen();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_timer1.setInterval(HeartbeatIntervalMs);
    m_closeDeadline.setSingleShot(true);
    m_closeDeadline.setInterval(CloseDeadlineMs);
    connect(&m_closeDeadline, &QTimer::timeout, this, &TFrmMain::finishClose);
    m_busyCursor.setSingleShot(true);
    // Not early, as a coarse timer may be.
    m_busyCursor.setTimerType(Qt::PreciseTimer);
    m_busyCursor.setInterval(BusyCursorDelayMs);
    // A wait that lasts is told as the pointer turns busy: a quick reply is
    // heard alone, not after two lines about waiting for it.
    connect(&m_busyCursor, &QTimer::timeout, this, [this] {
        setCursor(Qt::BusyCursor);
        if (!ui->Memo1->placeholderText().isEmpty())
            m_notice->tell(ui->Memo1->placeholderText());
    });

    // A press counts only when the window is idle: the focused button stays
    // enabled during an exchange (see setOperationButtonsEnabled).
    const QList<QPair<QPushButton *, void (TFrmMain::*)()>> presses = {
        {ui->BtnReg, &TFrmMain::BtnRegClick}, {ui->Button2, &TFrmMain::Button2Click},
        {ui->Button7, &TFrmMain::Button7Click}, {ui->Button9, &TFrmMain::Button9Click},
        {ui->Button1, &TFrmMain::Button1Click}, {ui->Button5, &TFrmMain::Button5Click}};
    for (const auto &[button, handler] : presses)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] {
            if (isIdle())
                (this->*handler)();
        });
    connect(&m_timer1, &QTimer::timeout, this, &TFrmMain::Timer1Timer);

    // Enter in a box presses its tab's own button (when enabled); a focused
    // button takes Enter too, through autoDefault in the form.
    for (QLineEdit *box : boxesOf(Operation::Register))
        connect(box, &QLineEdit::returnPressed, ui->BtnReg, &QPushButton::click);
    for (QLineEdit *box : boxesOf(Operation::Login))
        connect(box, &QLineEdit::returnPressed, ui->Button2, &QPushButton::click);
    for (QLineEdit *box : boxesOf(Operation::ChangePassword))
        connect(box, &QLineEdit::returnPressed, ui->Button5, &QPushButton::click);
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto *settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, &TFrmMain::openSettings);
    auto *again = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(again, &QShortcut::activated, this, &TFrmMain::connectAgain);
    // Ctrl+PgDown and Ctrl+PgUp switch tabs, and Ctrl+Tab the same way,
    // rather than the tab widget's own, which would pass focus on first.
    auto *nextTab = new QShortcut(this);
    nextTab->setKeys({QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    connect(nextTab, &QShortcut::activated, this, [this] { switchTab(1); });
    auto *previousTab = new QShortcut(this);
    previousTab->setKeys({QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    connect(previousTab, &QShortcut::activated, this, [this] { switchTab(-1); });
    // Typing starts in the front tab's first box, at open and after a switch.
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int tab) {
        sizeLabelsOf(ui->PageControl1->widget(tab));
        if (QLineEdit *box = firstBoxOf(tab))
            box->setFocus(Qt::TabFocusReason);
    });
    if (QLineEdit *box = firstBoxOf(ui->PageControl1->currentIndex()))
        box->setFocus(Qt::OtherFocusReason);
    describeControls();
    m_notice = new SpokenNotice(this);
    // The output area's menu: Qt's own (Copy, Select All) and the program's.
    // By the mouse at the pointer; by the menu key or Shift+F10 at the
    // caret, with its first item chosen, as keyboard menus open.
    ui->Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        popUpOutputMenu(ui->Memo1->viewport()->mapToGlobal(at), false);
    });
    ui->Memo1->installEventFilter(this);
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ui->Memo1, nullptr, nullptr,
                                  Qt::WidgetWithChildrenShortcut);
    connect(menuKey, &QShortcut::activated, this, &TFrmMain::popUpOutputMenuAtCaret);

    connect(&m_client, &ServiceClient::replyReceived, this, &TFrmMain::onReply);
    connect(&m_client, &ServiceClient::operationFailed, this, &TFrmMain::onFailure);
    connect(&m_client, &ServiceClient::operationRefused, this, &TFrmMain::onRefused);
    connect(&m_client, &ServiceClient::busyChanged, this, &TFrmMain::onBusyChanged);
    connect(&m_client, &ServiceClient::requestSent, this, &TFrmMain::onRequestSent);
    connect(&m_client, &ServiceClient::awaitingReply, this, [this](Operation operation) {
        tellWait(tr("Waiting for the reply to %1…").arg(captionOf(operation)));
    });
    // What the window shows and allows follows the session's state: the
    // heartbeat and 登录 by the log-in, the close by its end.
    connect(&m_client, &ServiceClient::stateChanged, this, &TFrmMain::onStateChanged);
    // A handshake sent before the window was made: its wait is told the same.
    if (m_client.isBusy())
        onRequestSent(Operation::Handshake);
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::fitIntoScreen()
{
    // Room around a control scrolled into view.
    constexpr int ViewMargin = 8;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size() - QSize(0, TitleBarAllowance);
    if (room.width() >= width() && room.height() >= height())
        return;
    // A screen smaller than the window (a large scale factor): the form,
    // at its own size, in a view of the room there is, which follows focus,
    // so that every control can still be reached and read.
    auto *view = new QScrollArea(this);
    view->setObjectName(QStringLiteral("formView"));
    view->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget;
    form->setFixedSize(size());
    // Moved before the window is first shown: each keeps its place and
    // shows with it.
    for (QWidget *part : {static_cast<QWidget *>(ui->PageControl1), static_cast<QWidget *>(ui->Panel1)})
        part->setParent(form);
    view->setWidget(form);
    setFixedSize(size().boundedTo(room));
    view->setGeometry(rect());
    // The whole control with a margin, not only its caret, as the view
    // would by itself; where it is larger than the view, its start.
    auto bringIntoView = [](QScrollBar *bar, int start, int length, int viewLength) {
        int value = bar->value();
        if (start + length + ViewMargin > value + viewLength)
            value = start + length + ViewMargin - viewLength;
        if (start - ViewMargin < value)
            value = start - ViewMargin;
        bar->setValue(value);
    };
    connect(qApp, &QApplication::focusChanged, view, [view, form, bringIntoView](QWidget *, QWidget *now) {
        if (!now || !form->isAncestorOf(now))
            return;
        const QPoint at = now->mapTo(form, QPoint(0, 0));
        bringIntoView(view->horizontalScrollBar(), at.x(), now->width(), view->viewport()->width());
        bringIntoView(view->verticalScrollBar(), at.y(), now->height(), view->viewport()->height());
    });
}

void TFrmMain::FormCreate()
{
    // Nothing can be sent before the handshake has ended.
    updateControls();
    if (m_client.state() == ServiceClient::SessionState::New)
        m_client.GetZAvikSeSsL();
}

void TFrmMain::showWithFirstReply()
{
    // Once the reply's delivery has unwound: by then the exchange is over
    // and every control is in its final state.
    auto showOnce = [this] {
        if (!isVisible() && !m_client.isClosing())
            show();
    };
    connect(this, &TFrmMain::handshakeFinished, this, [showOnce] { QTimer::singleShot(0, showOnce); },
            Qt::SingleShotConnection);
    QTimer::singleShot(ShowBoundMs, Qt::PreciseTimer, this, showOnce);
}

void TFrmMain::BtnRegClick()
{
    m_client.UserReg(textsOf(Operation::Register));
}

void TFrmMain::Button2Click()
{
    m_client.UserLogin(ui->Edit1->text(), ui->Edit2->text());
}

void TFrmMain::Button7Click()
{
    m_client.GetLgInfo();
}

void TFrmMain::Button9Click()
{
    m_client.UserTimeOut();
}

void TFrmMain::Button1Click()
{
    m_client.RemoteLogout(ui->Edit1->text(), ui->Edit2->text());
}

void TFrmMain::Button5Click()
{
    m_client.UserChangePwd(ui->Edit5->text(), ui->Edit6->text(), ui->Edit7->text(), ui->Edit8->text());
}

void TFrmMain::Timer1Timer()
{
    m_client.UserTimeOut();
}

void TFrmMain::onReply(Operation operation, const QString &reply, const Failure &failure)
{
    if (m_client.isClosing())
        return;
    // The log-out of F5 or a save that brought nothing: the handshake after
    // it says what came back, once.
    if (failure.isFailure() && isRenewalLogout(operation))
        return;
    // An empty reply of a failed transfer says why instead; so does an
    // empty answer to the handshake (a 204, an empty body): no session.
    if (failure.isFailure())
        showOwnMessage(failureMessage(operation, failure));
    else if (operation == Operation::Handshake && reply.isEmpty())
        showOwnMessage(tr("The service answered the handshake with nothing, so no session was opened: later "
                          "requests go out without one.")
                       + u'\n' + tr("Press F5 to connect again."));
    else
        showReply(reply);
    if (operation == Operation::Handshake)
        endHandshake();
}

QString TFrmMain::failureMessage(Operation operation, const Failure &failure) const
{
    QString message = m_client.failureText(operation, failure);
    if (operation == Operation::Handshake)
        message += u'\n' + tr("Press F5 to connect again.");
    return message;
}

void TFrmMain::onFailure(Operation operation, const QString &message)
{
    // The program is ending: no report for the log-out sent on close. Nor
    // for the log-out of F5 or a save: the handshake after it reports what
    // came back, and one key press is one thing that happened.
    if (m_client.isClosing() || isRenewalLogout(operation))
        return;
    reportError(operation == Operation::Handshake ? message + u'\n' + tr("Press F5 to connect again.") : message);
    if (operation == Operation::Handshake)
        endHandshake();
}

bool TFrmMain::isRenewalLogout(Operation operation) const
{
    return operation == Operation::Logout && m_client.isOpening();
}

void TFrmMain::endHandshake()
{
    // A note for the start (a settings file others can read) follows the
    // first reply, as a line of the program's own: a desktop start shows no
    // stderr. Shown once.
    if (!m_startupNote.isEmpty())
        ui->Memo1->appendPlainText(u'\n' + fittedToMemo(std::exchange(m_startupNote, QString())));
    Q_EMIT handshakeFinished();
}

void TFrmMain::connectAgain()
{
    // Also while busy: the client lets the exchange in flight finish first.
    if (m_client.isOpen())
        m_client.renewSession();
}

void TFrmMain::onStateChanged(ServiceClient::SessionState state)
{
    if (state == ServiceClient::SessionState::Closed) {
        m_closeDeadline.stop();
        Q_EMIT closeFinished();
        return;
    }
    onLoginChanged();
}

void TFrmMain::finishClose()
{
    m_client.stop();
}

void TFrmMain::onRefused(Operation operation, const QString &field)
{
    // The box is named as the person sees it: by its caption.
    QString box = field;
    if (QLineEdit *edit = boxFor(operation, field)) {
        for (QLabel *label : findChildren<QLabel *>()) {
            if (label->buddy() == edit)
                box = label->text();
        }
    }
    showOwnMessage(tr("Nothing was sent: the box %1 holds \"&\", which the service cannot receive. Remove it "
                      "and try again.")
                       .arg(box));
}

void TFrmMain::describeLoginButton()
{
    // Greyed after a log-in: say why, and how to log in again.
    const QString text = isLoggedIn()
        ? tr("You are logged in, so this button is off. To log in again, press F5: it logs this session out "
             "and opens a new one.")
        : tr("Log in; an accepted log-in starts the heartbeat every 15 minutes.");
    ui->Button2->setToolTip(text);
    ui->Button2->setAccessibleDescription(text);
}

bool TFrmMain::isLoggedIn() const
{
    return m_client.state() == ServiceClient::SessionState::LoggedIn;
}

void TFrmMain::onLoginChanged()
{
    // The heartbeat runs while logged in, started once at the log-in.
    if (!isLoggedIn())
        m_timer1.stop();
    else if (!m_timer1.isActive())
        m_timer1.start();
    describeLoginButton();
    updateControls();
}

void TFrmMain::onBusyChanged(bool)
{
    updateControls();
}

bool TFrmMain::isIdle() const
{
    return !m_client.isBusy() && m_client.isOpen();
}

QString TFrmMain::captionOf(Operation operation) const
{
    switch (operation) {
    case Operation::Handshake:
        return tr("the handshake");
    case Operation::Logout:
        return tr("the log-out");
    case Operation::Register:
        return ui->BtnReg->text();
    case Operation::Login:
        return ui->Button2->text();
    case Operation::LoginInfo:
        return ui->Button7->text();
    case Operation::Heartbeat:
        return ui->Button9->text();
    case Operation::RemoteLogout:
        return ui->Button1->text();
    case Operation::ChangePassword:
        return ui->Button5->text();
    }
    return QString();
}

void TFrmMain::onRequestSent(Operation operation)
{
    m_lastSent = operation;
    tellWait(tr("Connecting to %1…").arg(m_client.serviceAddress()));
    // The log-out has a deadline of its own, from its start.
    if (m_client.isClosing() && operation == Operation::Logout)
        m_closeDeadline.start();
}

void TFrmMain::tellWait(const QString &text)
{
    // Seen while the output area is empty, as during the first handshake,
    // and heard wherever focus is once the wait has lasted (the busy
    // pointer): at once when it has already.
    ui->Memo1->setPlaceholderText(text);
    if (testAttribute(Qt::WA_SetCursor))
        m_notice->tell(text);
}

void TFrmMain::updateControls()
{
    const bool idle = isIdle();
    setOperationButtonsEnabled(idle);
    if (property(BusyProperty).toBool() == idle) {
        setProperty(BusyProperty, !idle);
        QAccessible::State busy;
        busy.busy = true;
        QAccessibleStateChangeEvent changed(this, busy);
        QAccessible::updateAccessibility(&changed);
    }
    if (idle) {
        ui->Memo1->setPlaceholderText(QString());
        m_busyCursor.stop();
        if (testAttribute(Qt::WA_SetCursor))
            unsetCursor();
    } else if (!m_busyCursor.isActive() && !testAttribute(Qt::WA_SetCursor)) {
        m_busyCursor.start();
    }
    if (m_settingsWanted && mayOpenSettings()) {
        m_settingsWanted = false;
        openSettings();
    }
}

void TFrmMain::setOperationButtonsEnabled(bool enabled)
{
    // A focused button that Qt disabled would push focus on to the next
    // control, and a screen reader would read each move: the focused one
    // stays enabled, and its handler does nothing while the window is busy.
    const QWidget *focused = focusWidget();
    for (QPushButton *button : {ui->BtnReg, ui->Button7, ui->Button9, ui->Button1, ui->Button5})
        button->setEnabled(enabled || button == focused);
    ui->Button2->setEnabled((enabled || ui->Button2 == focused) && !isLoggedIn());
}

void TFrmMain::showReply(const QString &reply)
{
    setMemo(reply);
    // Heard wherever focus is: what came, in its first line.
    m_notice->tell(SpokenNotice::firstLineOf(reply, tr("An empty reply came.")));
}

void TFrmMain::setMemo(const QString &text)
{
    // Inserted text breaks its lines at CR LF as at LF: no pass of our own.
    ui->Memo1->clear();
    ui->Memo1->appendPlainText(text);
}

QString TFrmMain::fittedToMemo(const QString &message) const
{
    // Memo1 does not wrap, so that the service's lines stay as they came;
    // the program's own lines are broken to its visible width instead.
    const int width = ui->Memo1->viewport()->width() - 2 * int(ui->Memo1->document()->documentMargin())
        - ui->Memo1->cursorWidth();
    // Not laid out yet (never shown): nothing to fit.
    return width <= 0 ? message : fittedText(message, ui->Memo1->fontMetrics(), width);
}

void TFrmMain::showOwnMessage(const QString &message)
{
    setMemo(fittedToMemo(message));
    // Heard whole, as one text: the lines are broken only to fit the area.
    m_notice->tell(QString(message).replace(u'\n', u' '));
}

QMenu *TFrmMain::outputMenu()
{
    QMenu *menu = ui->Memo1->createStandardContextMenu();
    menu->addSeparator();
    const bool empty = ui->Memo1->document()->isEmpty();
    QAction *copyAll = menu->addAction(tr("Copy all"), this, [this] {
        QGuiApplication::clipboard()->setText(ui->Memo1->toPlainText());
    });
    copyAll->setObjectName(QStringLiteral("copyAll"));
    copyAll->setEnabled(!empty);
    QAction *clear = menu->addAction(tr("Clear"), ui->Memo1, &QPlainTextEdit::clear);
    clear->setObjectName(QStringLiteral("clear"));
    clear->setEnabled(!empty);
    menu->addSeparator();
    QAction *settings = menu->addAction(tr("Settings…"), this, &TFrmMain::openSettings);
    settings->setObjectName(QStringLiteral("settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setEnabled(mayOpenSettings());
    menu->addAction(tr("Show trace"), this, &TFrmMain::showTrace)->setObjectName(QStringLiteral("showTrace"));
    menu->addAction(tr("About ZAVIK"), this, &TFrmMain::showAbout)->setObjectName(QStringLiteral("about"));
    return menu;
}

void TFrmMain::popUpOutputMenu(const QPoint &at, bool byKeyboard)
{
    QMenu *menu = outputMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // By keys, its first item is chosen once the menu has focus: a screen
    // reader hears its window come forward first, then the item.
    if (byKeyboard) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, menu, [menu] {
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator() && action->isEnabled()) {
                    menu->setActiveAction(action);
                    break;
                }
            }
        }, Qt::SingleShotConnection);
        // Closed with focus back in the output area (Escape): a screen
        // reader is told that focus again, or it says only the window. After
        // a choice that stays there (Copy all) it says the choice alone.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!ui->Memo1->hasFocus())
                    return;
                QAccessibleEvent focus(ui->Memo1, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            });
        });
    }
    menu->popup(at);
}

void TFrmMain::popUpOutputMenuAtCaret()
{
    popUpOutputMenu(ui->Memo1->viewport()->mapToGlobal(ui->Memo1->cursorRect().bottomLeft()), true);
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // The menu key: the menu at the caret, its first item chosen.
    if (watched == ui->Memo1 && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        popUpOutputMenuAtCaret();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TFrmMain::mayOpenSettings() const
{
    // Saved settings take effect as F5 does, which waits for no handshake.
    return !m_settingsPath.isEmpty() && m_client.isOpen();
}

void TFrmMain::openSettings()
{
    if (m_settingsDialog) {
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
        return;
    }
    if (!mayOpenSettings())
        return;
    auto *dialog = new SettingsDialog(m_settingsPath, settingsOf(m_client.settings()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Saved: the session ends and a new one opens with the new values, as F5 does.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_client.renewSession(serviceSettingsOf(dialog->settings()));
    });
    m_settingsDialog = dialog;
    dialog->open();
}

void TFrmMain::showSettingsWhenReady()
{
    if (m_client.isClosing())
        return;
    raise();
    activateWindow();
    if (m_settingsDialog || mayOpenSettings())
        openSettings();
    else
        m_settingsWanted = true;
}

void TFrmMain::showTrace()
{
    // Non-modal, one at a time; it shows the lines of the moment it opened.
    if (m_traceWindow) {
        m_traceWindow->raise();
        m_traceWindow->activateWindow();
        return;
    }
    auto *window = new QDialog(this);
    window->setObjectName(QStringLiteral("traceWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(tr("ZAVIK trace"));
    auto *lines = new QPlainTextEdit(window);
    lines->setReadOnly(true);
    lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QStringList recent = TraceLog::lines();
    lines->setPlainText(recent.isEmpty() ? tr("No request has gone out yet.") : recent.join(u'\n'));
    // What the window opens on, read first: how much there is and what came
    // last, not the hex of the newest line. Each request is traced as it goes
    // out, so once one has, there are lines.
    auto *summary = new QLabel(
        m_lastSent
            ? tr("%n trace lines; the latest request was %1.", nullptr, int(recent.size())).arg(captionOf(*m_lastSent))
            : tr("No request has gone out yet."),
        window);
    summary->setObjectName(QStringLiteral("traceSummary"));
    summary->setWordWrap(true);
    auto *note = new QLabel(tr("The last %n requests and replies as they went out and came back, the newest last; "
                               "no key or pass phrase is in them.",
                               nullptr, TraceLog::MaxLines / 2),
                            window);
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(summary);
    layout->addWidget(note);
    layout->addWidget(lines);
    layout->addWidget(buttons);
    // Focus on Close: the lines are a Shift+Tab away for whoever reads on.
    buttons->button(QDialogButtonBox::Close)->setFocus();
    window->resize(640, 360);
    m_traceWindow = window;
    window->show();
}

void TFrmMain::showAbout()
{
    // One key to a line, so that none is broken across two.
    const QString text = tr("ZAVIK %1, a client for the ZAVIK account service.").arg(QStringLiteral(ZAVIK_VERSION))
        + QStringLiteral("\n\n")
        + (m_settingsPath.isEmpty() ? QString() : tr("Settings file: %1").arg(m_settingsPath) + QStringLiteral("\n\n"))
        + tr("Keys:") + u'\n' + tr("F5: end the session and open a new one.") + u'\n'
        + tr("Enter: press the tab's own button.") + u'\n' + tr("Ctrl+PgDown, Ctrl+PgUp: switch tabs.") + u'\n'
        + tr("Ctrl+,: open the settings.") + u'\n' + tr("Ctrl+Q: close the window.")
        + QStringLiteral("\n\n") + tr("The manual: man zavik");
    auto *box = new QMessageBox(QMessageBox::Information, tr("About ZAVIK"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TFrmMain::reportError(const QString &message)
{
    // One box at a time: a later error updates the open one, with a count,
    // so that a heartbeat behind a captive portal does not pile them up.
    if (m_errorBox) {
        ++m_errorRepeats;
        m_errorBox->setText(message);
        m_errorBox->setInformativeText(tr("This has happened %n times since the box opened.", nullptr, m_errorRepeats));
    } else {
        m_errorRepeats = 1;
        // open(), not exec(): no nested event loop.
        m_errorBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("ZAVIK"), message, QMessageBox::Ok, this);
        m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
        m_errorBox->open();
    }
}

QList<QLineEdit *> TFrmMain::boxesOf(Operation operation) const
{
    switch (operation) {
    case Operation::Register:
        return {ui->EdtUser, ui->EdtPwd, ui->EdtPwdb, ui->EdtQQ, ui->EdtMail, ui->EdtCoode,
                ui->EdtMobile, ui->EdtMibao_wenti, ui->EdtMibao_daan, ui->EdtExtension};
    case Operation::Login:
    case Operation::RemoteLogout:
        return {ui->Edit1, ui->Edit2};
    case Operation::ChangePassword:
        return {ui->Edit5, ui->Edit6, ui->Edit7, ui->Edit8};
    default:
        return {};
    }
}

QStringList TFrmMain::textsOf(Operation operation) const
{
    QStringList texts;
    for (const QLineEdit *box : boxesOf(operation))
        texts << box->text();
    return texts;
}

QLineEdit *TFrmMain::firstBoxOf(int tab) const
{
    switch (tab) {
    case 0:
        return ui->EdtUser;
    case 1:
        return ui->Edit1;
    case 2:
        return ui->Edit5;
    default:
        return nullptr;
    }
}

void TFrmMain::switchTab(int step)
{
    const int count = ui->PageControl1->count();
    const int next = (ui->PageControl1->currentIndex() + step + count) % count;
    // Focus goes straight into the new page: shown first, its first box
    // takes focus before the old page hides, which would otherwise push
    // focus on to the output area on its way (one more move read aloud).
    if (QLineEdit *box = firstBoxOf(next)) {
        ui->PageControl1->widget(next)->show();
        box->setFocus(Qt::TabFocusReason);
    }
    ui->PageControl1->setCurrentIndex(next);
}

void TFrmMain::describeControls()
{
    // What each control is for, for tooltips and screen readers; the
    // captions themselves stay as they are.
    const QList<QPair<QWidget *, QString>> texts = {
        {ui->EdtUser, tr("The user name of the new account.")},
        {ui->EdtPwd, tr("The password of the new account.")},
        {ui->EdtPwdb, tr("The same password again, to rule out a typing error.")},
        {ui->EdtQQ, tr("Your QQ number, if the service asks for it.")},
        {ui->EdtMail, tr("Your e-mail address.")},
        {ui->EdtCoode, tr("The verification code, if the service gave you one.")},
        {ui->EdtMobile, tr("Your mobile phone number.")},
        {ui->EdtMibao_wenti, tr("A security question of your choice.")},
        {ui->EdtMibao_daan, tr("The answer to the security question.")},
        {ui->EdtExtension, tr("The user name of whoever invited you, if anyone.")},
        {ui->BtnReg, tr("Create the account with the values above.")},
        {ui->Edit1, tr("The user name to log in with.")},
        {ui->Edit2, tr("The password of that user name.")},
        {ui->Button7, tr("Ask the service for the state of the login.")},
        {ui->Button9, tr("Send a heartbeat now, to keep the login alive.")},
        {ui->Button1, tr("End this account's logins in other sessions, with the user name and password above.")},
        {ui->Edit5, tr("The user name whose password is to change.")},
        {ui->Edit6, tr("The current password.")},
        {ui->Edit7, tr("The new password.")},
        {ui->Edit8, tr("The new password again, to rule out a typing error.")},
        {ui->Button5, tr("Change the password.")},
    };
    for (const auto &[control, text] : texts) {
        control->setToolTip(text);
        control->setAccessibleDescription(text);
    }
    describeLoginButton();
    ui->Memo1->setAccessibleName(tr("Replies from the service"));
    ui->Memo1->setAccessibleDescription(tr("The latest reply of the service, or why none came."));
    // Each page is named after its tab, as a page tab, so that a tab switch
    // names the page before the box that takes focus (Qt names the tab list
    // after the tab in front). The containers between are passed over.
    for (int tab = 0; tab < ui->PageControl1->count(); ++tab) {
        ui->PageControl1->widget(tab)->setAccessibleName(ui->PageControl1->tabText(tab));
        setAccessibleRole(ui->PageControl1->widget(tab), QAccessible::PageTab);
    }
    if (auto *pages = ui->PageControl1->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly))
        setAccessibleRole(pages, QAccessible::Client);
    setAccessibleRole(ui->Panel1, QAccessible::Client);
}

QLineEdit *TFrmMain::boxFor(Operation operation, const QString &field) const
{
    return boxesOf(operation).value(specOf(operation).typedIndexOf(field));
}

void TFrmMain::requestClose()
{
    if (!m_client.isClosing()) {
        m_closeStarted.start();
        close();
    } else if (!m_closeStarted.isValid() || m_closeStarted.elapsed() >= SignalBurstMs) {
        // Signals that come together (a session manager and a terminal at
        // once) are one close; a later one does not wait.
        finishClose();
    }
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // The window goes at once and the log-out goes out: at once, or after a
    // handshake in flight. The program ends when it is answered or by the
    // close deadline.
    event->accept();
    if (m_client.isClosing()) {
        // A second close does not wait.
        finishClose();
        return;
    }
    // The heartbeat stops with the session's state, as the close begins.
    m_closeDeadline.start();
    // Its dialogs and boxes go with it: a Save there would write a file
    // whose values nothing applies any more.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (!child->isWindow() || !child->isVisible())
            continue;
        if (auto *dialog = qobject_cast<QDialog *>(child))
            dialog->reject();
        else
            child->close();
    }
    m_client.closeSession();
}
