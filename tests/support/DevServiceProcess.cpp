#include "tests/support/DevServiceProcess.h"

#include "tests/support/TestKeys.h"

#include <QFile>

DevServiceProcess::DevServiceProcess(const QString &program) : m_program(program)
{
}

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

QByteArray DevServiceProcess::errorOutput()
{
    return m_process.readAllStandardError();
}

bool DevServiceProcess::waitForExit(int *status, int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    *status = m_process.exitCode();
    return true;
}

bool DevServiceProcess::startWithSettings(const QByteArray &settingsFile, const QStringList &extraArguments)
{
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(settingsFile);
    file.close();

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
