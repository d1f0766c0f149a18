#include "app/SpokenNotice.h"

#include "app/AccessibleRole.h"
#include "client/Trace.h"

#include <QAccessible>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

SpokenNotice::SpokenNotice(QWidget *window) : QObject(window), m_window(window)
{
    for (auto &line : m_lines) {
        // Never shown, so never painted and never in the way: what a
        // screen reader is told of it is its appearing, sent by hand. Of
        // no window: a screen reader would say the window around it (a
        // dialog, with all its labels) before it.
        line = std::make_unique<QWidget>();
        line->setObjectName(QStringLiteral("spokenNotice"));
        setAccessibleRole(line.get(), QAccessible::Notification);
    }
    window->installEventFilter(this);
}

SpokenNotice::~SpokenNotice() = default;

void SpokenNotice::tell(const QString &text)
{
    if (m_window->isActiveWindow())
        speak(text);
    else
        m_waiting = text;
}

bool SpokenNotice::eventFilter(QObject *watched, QEvent *event)
{
    // After the activation has run its course: focus is set after it, and
    // what is focused is said first.
    if (event->type() == QEvent::WindowActivate && !m_waiting.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!m_waiting.isEmpty() && m_window->isActiveWindow())
                speak(std::exchange(m_waiting, QString()));
        });
    return QObject::eventFilter(watched, event);
}

void SpokenNotice::speak(const QString &text)
{
    QWidget *line = m_lines[m_nextLine].get();
    m_nextLine = (m_nextLine + 1) % Lines;
    line->setAccessibleName(text);
    // Its appearing is what a screen reader presents.
    QAccessibleEvent shown(line, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
QString SpokenNotice::firstLineOf(const QString &reply, const QString &whenEmpty)
{
    // Scanned by hand, since a pattern would bring in the
    // regular-expression engine at the first reply.
    QStringView first;
    for (qsizetype start = 0; start < reply.size() && first.isEmpty();) {
        qsizetype end = start;
        while (end < reply.size() && reply[end] != u'\r' && reply[end] != u'\n')
            ++end;
        first = QStringView(reply).mid(start, end - start);
        start = end + 1;
    }
    if (first.isEmpty())
        return whenEmpty;
    if (first.size() <= MaxSpokenChars)
        return escapeControls(first.toString());
    // Cut between whole characters, before escaping, so that no escape is cut.
    qsizetype cut = MaxSpokenChars;
    if (first[cut - 1].isHighSurrogate())
        --cut;
    return escapeControls(first.left(cut).toString()) + u'…';
}
