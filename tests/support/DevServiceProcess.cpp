#include "tests/support/DevServiceProcess.h"

#include "tests/support/TestKeys.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

DevServiceProcess::DevServiceProcess(const QString &program) : m_program(program)
{
}

// Asks the program to end and gives it five seconds; QProcess's own destructor kills one that is
// still running.
DevServiceProcess::~DevServiceProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

bool DevServiceProcess::start(const QStringList &extraArguments)
{
    return startWithSettings(QStringLiteral("[service]\nmutual_key = %1\ndes_key = %2\n")
                                 .arg(TestKeys::MutualKey, TestKeys::PassPhrase)
                                 .toUtf8(),
                             extraArguments);
}

qint64 DevServiceProcess::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 DevServiceProcess::cpuMs() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the command in parentheses: field 14 utime, 15 stime, in ticks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Empties the buffer: a second call returns only what came in since the first.
QByteArray DevServiceProcess::errorOutput()
{
    return m_process.readAllStandardError();
}

bool DevServiceProcess::waitForExit(int *status, int timeoutMs)
{
    // On a timeout *status is left as it was.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    *status = m_process.exitCode();
    return true;
}

bool DevServiceProcess::startWithSettings(const QByteArray &settingsFile, const QStringList &extraArguments)
{
    if (!m_dir)
        m_dir.emplace();
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(settingsFile);
    file.close();

    if (m_descriptorLimit > 0) {
        const rlim_t limit = rlim_t(m_descriptorLimit);
        m_process.setChildProcessModifier([limit] {
            struct rlimit files = {limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
    }
    m_process.start(m_program, QStringList{QStringLiteral("--config"), configPath()} + extraArguments);
    if (!m_process.waitForStarted(5000))
        return false;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    m_baseUrl = QUrl(QString::fromLatin1(m_process.readLine().trimmed()));
    return m_baseUrl.isValid() && m_baseUrl.port() > 0;
}
