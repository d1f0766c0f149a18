/*
 * Runs the service program as a child process for tests: start writes a settings file with the
 * test keys, launches the program on it and takes the first output line as the base URL.
 */
#include "DevServiceProcess.h"

#include "TestKeys.h"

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
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("[service]\nmutual_key = %1\ndes_key = %2\n")
                   .arg(TestKeys::MutualKey, TestKeys::PassPhrase)
                   .toUtf8());
    // Closing flushes the text, so the child finds the file complete.
    file.close();

    m_process.start(m_program, QStringList{QStringLiteral("--config"), configPath()} + extraArguments);
    if (!m_process.waitForStarted(5000))
        return false;
    // The ten seconds apply to each wait for more output, not to the whole line.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    m_baseUrl = QUrl(QString::fromLatin1(m_process.readLine().trimmed()));
    return m_baseUrl.isValid() && m_baseUrl.port() > 0;
}
