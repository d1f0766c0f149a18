#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

// What the platform's accessibility bridge is handed (on Linux the AT-SPI
// bridge, which a screen reader listens to), in order: a bridge of its own
// beside it, so that what reaches it goes the way the real one's events go.
// Link the program with zavik_bridgelog.
class BridgeLog
{
public:
    struct Entry
    {
        QPointer<QObject> object;
        QAccessible::Event type;
        QAccessible::Role role;
        QString name;
        QString inserted;
        QString removed;
        QAccessible::State changed; // of a state change: the states that changed
    };

    // Accessibility on, as when a screen reader runs, so that Qt's widgets
    // send their own events too, and the log emptied; off again after.
    class ScreenReaderOn
    {
    public:
        ScreenReaderOn();
        ~ScreenReaderOn();
        ScreenReaderOn(const ScreenReaderOn &) = delete;
        ScreenReaderOn &operator=(const ScreenReaderOn &) = delete;
    };

    // What was handed over while a screen reader was on.
    static const QList<Entry> &entries();
    // The same, of one object and of these kinds only.
    static QList<Entry> entriesOf(const QObject *object, std::initializer_list<QAccessible::Event> types);
};
