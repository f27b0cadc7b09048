#include "tests/support/FileServer.h"

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

void FileServer::start()
{
    // By default AddressSanitizer keeps so much freed memory that the server's own is lost in it.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", "quarantine_size_mb=8:thread_local_quarantine_size_kb=16");
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationDirPath() + "/BareFileServer", {password});
    if (!m_process.waitForReadyRead(-1)) {
        m_process.waitForFinished(-1);
        qFatal("The file server did not start: %s, exit code %d.",
               qPrintable(m_process.errorString()), m_process.exitCode());
    }
    m_started = true;
}

void FileServer::kill()
{
    if (!std::exchange(m_started, false))
        return;
    m_process.kill();
    m_process.waitForFinished(-1);
    if (m_process.exitStatus() != QProcess::CrashExit || m_process.exitCode() != SIGKILL)
        qFatal("The file server had ended with code %d.", m_process.exitCode());
}

void FileServer::freeze()
{
    siginfo_t change = {};
    ::kill(pid_t(processId()), SIGSTOP);
    TEMP_FAILURE_RETRY(::waitid(P_PID, id_t(processId()), &change, WSTOPPED));
}
