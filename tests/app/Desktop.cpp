#include "tests/app/Desktop.h"

#include <sys/prctl.h>

#include <csignal>

namespace {

constexpr int patienceMs = 120000;

void startAndRead(QProcess &process, const QString &command, bool announcesItself = true)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startCommand(command);
    if (!process.waitForStarted(patienceMs))
        qFatal("Cannot start %s.", qPrintable(command));
    while (announcesItself && !process.canReadLine()) {
        if (!process.waitForReadyRead(patienceMs))
            qFatal("No word from %s.", qPrintable(command));
    }
}

} // namespace

Desktop::Desktop()
{
    startAndRead(m_server, "Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1280x800x24");
    qputenv("DISPLAY", ':' + m_server.readLine().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    startAndRead(m_windowManager, "openbox --startup echo");
    startAndRead(m_tray, "trayer --edge top --align left --widthtype request --height 28", false);
}

Desktop::~Desktop()
{
    for (QProcess *process : {&m_tray, &m_windowManager, &m_server}) {
        process->terminate();
        process->waitForFinished();
    }
}

QString Desktop::xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    process.waitForFinished(patienceMs);
    return process.readAllStandardOutput().trimmed();
}
