#pragma once

#include <QWidget>

// An invisible line that a screen reader speaks each time it is told,
// wherever focus is: what happened, without moving focus. A screen
// reader presents a notification when it appears; description changes
// it speaks only for the focused control.
class SpokenNotice : public QWidget
{
    Q_OBJECT

public:
    explicit SpokenNotice(QWidget *parent);

    // Speaks the text once; the same text again is spoken again. While the
    // window is not active (before it shows, or while the person is
    // elsewhere), the latest text waits and is spoken once it is, after
    // what a screen reader says of the window itself.
    void tell(const QString &text);
    // What of a reply is spoken: its first line that is not empty, with
    // control and bidi characters escaped, at most MaxSpokenChars; empty
    // when the reply is, which the caller says in words.
    static QString firstLineOf(const QString &reply, const QString &whenEmpty);
    static constexpr int MaxSpokenChars = 200;


Q_SIGNALS:
    // Spoken: a screen reader has been told the text.
    void told(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void speak(const QString &text);

    QString m_waiting;
};
