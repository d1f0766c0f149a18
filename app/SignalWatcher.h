#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (the desktop session ending, Ctrl+C in a
// terminal) into a Qt signal on the main thread, through a self-pipe. One
// may exist at a time: a second one while the first lives ends the program.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void terminationRequested();

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
