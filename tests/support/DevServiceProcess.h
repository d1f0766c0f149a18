#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

// zavik-devservice run as a separate process with the tests' keys, on a
// free loopback port; terminated when this object goes.
class DevServiceProcess
{
public:
    explicit DevServiceProcess(const QString &program);
    ~DevServiceProcess();

    // Writes the settings file, starts the program and reads the address it
    // prints first. False when it does not start or print one in time.
    bool start(const QStringList &extraArguments = {});
    // The same with a settings file of the given content.
    bool startWithSettings(const QByteArray &settingsFile, const QStringList &extraArguments = {});

    // The program starts with at most this many open files (RLIMIT_NOFILE).
    void setDescriptorLimit(int files) { m_descriptorLimit = files; }
    qint64 processId() const { return m_process.processId(); }
    // Resident memory of the program in KiB, from /proc; 0 where unreadable.
    qint64 residentKiB() const;
    // CPU time the program used so far, in milliseconds.
    qint64 cpuMs() const;

    // What the program wrote to stderr so far, and its exit status once ended.
    QByteArray errorOutput();
    bool waitForExit(int *status, int timeoutMs = 10000);

    // The address it serves, "http://127.0.0.1:PORT/".
    QUrl baseUrl() const { return m_baseUrl; }
    QString configPath() const { return m_dir ? m_dir->filePath(QStringLiteral("zavik.conf")) : QString(); }

private:
    QString m_program;
    // Made at start: a test object made only to list its functions (QtTest
    // then exits without destroying it) leaves no directory behind.
    std::optional<QTemporaryDir> m_dir;
    QProcess m_process;
    QUrl m_baseUrl;
    int m_descriptorLimit = 0;
};
