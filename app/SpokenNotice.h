#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

// What a screen reader speaks wherever focus is, without moving focus:
// each text appears as a notification, which a screen reader presents when
// it appears (a description change it speaks only for the focused control).
class SpokenNotice : public QObject
{
    Q_OBJECT

public:
    // Tells what happens in window, while it is active.
    explicit SpokenNotice(QWidget *window);
    ~SpokenNotice() override;

    // Speaks the text once; the same text again is spoken again. While the
    // window is not active (before it shows, or while the person is
    // elsewhere), the latest text waits and is spoken once it is, after
    // what a screen reader says of the window itself.
    void tell(const QString &text);

    // What of a reply is spoken: its first line that is not empty, with
    // control and bidi characters escaped, at most MaxSpokenChars; whenEmpty
    // when there is none, which the caller says in words.
    static QString firstLineOf(const QString &reply, const QString &whenEmpty);
    static constexpr int MaxSpokenChars = 200;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void speak(const QString &text);

    // A screen reader reads a notification's text when it gets to it, which
    // may be after the next have come: each text gets a line of its own, and
    // a line is used again only after this many others. One F5 alone tells
    // up to six (the log-out's and the handshake's steps and replies), and
    // a slow screen reader was heard reading the sixth text on the first's
    // line: room for a few renewals behind.
    static constexpr int Lines = 16;
    QWidget *m_window;
    std::array<std::unique_ptr<QWidget>, Lines> m_lines;
    int m_nextLine = 0;
    QString m_waiting;
};
