#include "app/AccessibleEventFilter.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>

namespace {

QAccessible::UpdateHandler s_next = nullptr;
bool s_installed = false;
// The object a screen reader was last told has focus.
QPointer<QObject> s_focusTold;

void forward(QAccessibleEvent *event)
{
    // Past this filter: to the handler before it, or to the bridge, which
    // Qt calls only while no handler is installed.
    if (s_next) {
        s_next(event);
        return;
    }
    QAccessible::UpdateHandler mine = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(mine);
}

// The box's placeholder for each character, as it shows them.
QString maskOf(const QLineEdit *box, qsizetype length)
{
    const QChar mask(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box));
    return QString(length, mask);
}

// The same change of a masked box's text, with the mask for each character.
void forwardMasked(const QLineEdit *box, QAccessibleEvent *event)
{
    QObject *object = event->object();
    if (event->type() == QAccessible::TextInserted) {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent shown(object, inserted->changePosition(), maskOf(box, inserted->textInserted().size()));
        forward(&shown);
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent shown(object, removed->changePosition(), maskOf(box, removed->textRemoved().size()));
        forward(&shown);
    } else {
        const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent shown(object, updated->changePosition(), maskOf(box, updated->textRemoved().size()),
                                         maskOf(box, updated->textInserted().size()));
        forward(&shown);
    }
}

} // namespace

void AccessibleEventFilter::install()
{
    // Once: installed twice, it would hand events on to itself.
    if (s_installed)
        return;
    s_installed = true;
    s_next = QAccessible::installUpdateHandler(&AccessibleEventFilter::filter);
}

void AccessibleEventFilter::filter(QAccessibleEvent *event)
{
    QObject *object = event->object();
    const auto *box = qobject_cast<const QLineEdit *>(object);
    const bool masked = box && box->echoMode() != QLineEdit::Normal;
    switch (event->type()) {
    case QAccessible::Focus:
        s_focusTold = object;
        break;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        // Focus is moving here and has not been told yet: the focus event
        // that follows says where the caret is.
        if (object && object->isWidgetType() && static_cast<QWidget *>(object)->hasFocus() && object != s_focusTold)
            return;
        break;
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        // A box that shows nothing tells nothing.
        if (masked) {
            if (box->echoMode() != QLineEdit::NoEcho)
                forwardMasked(box, event);
            return;
        }
        break;
    default:
        break;
    }
    forward(event);
}
