#pragma once

#include <QProcess>

/// A Lanvoy server in a process of its own, which the permissions of files hold for.
/// Its port is fixed, so it needs `Sandbox::PrivateNetwork`; name BareFileServer under PROGRAMS.
class FileServer
{
public:
    static constexpr char password[] = "sésame";

    FileServer() { start(); }
    ~FileServer() { kill(); }
    Q_DISABLE_COPY_MOVE(FileServer)

    /// Returns once the server listens.
    void start();
    /// Ends the server without warning. If it has ended by itself, the test ends too.
    void kill();
    /// Returns once the server answers nothing more. Its connections stay open.
    void freeze();
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    bool m_started = false;
};
