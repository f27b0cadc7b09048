#pragma once

#include "connection/ConnectionInfo.h"
#include "tests/support/Folder.h"

#include <QProcess>

/// What a TestServer allows; 0 is no limit. A kind that cannot keep one does not start.
struct ServerLimits
{
    int connectionsPerAddress = 0;
    /// After which a connection that has said nothing is closed.
    int idleSeconds = 0;
};

/// A real SFTP or FTP server on the loopback interface, which shows the whole file system to one
/// account. The permissions of files hold for it. Needs Sandbox::PrivateNetwork.
class TestServer
{
public:
    enum Kind {
        Sshd,
        InteractiveSshd,    ///< Takes the password only by keyboard-interactive login.
        Vsftpd,             ///< Has no MLSD.
        Pyftpdlib,          ///< Has MLSD.
        FaultyFtp,          ///< See ftpserver.py, as for the other variants of pyftpdlib below.
        VsftpdLocalTime,    ///< Gives its dates in its own time zone, as Debian's vsftpd does.
        VsftpdTls,          ///< Takes a login only over TLS.
        PlainFtp,           ///< Has neither MLST, MLSD nor MDTM.
        UndatedFtp,         ///< As PlainFtp, with no dates in its listings that can be read.
        MdtmRefusingFtp,    ///< Names MDTM among its features, and refuses it.
        RenamingFtp,        ///< Stores some names under others, and refuses others.
        PassiveOnlyFtp,     ///< Refuses EPSV.
        TlsFtp,             ///< Takes a login only over TLS.
        UnorderedSshd,      ///< Answers out of order, see sftprelay.py.
        UnpipelinedFtp,     ///< Refuses all but the first of the commands that come together.
        HangupFtp,          ///< Closes the connection where UnpipelinedFtp refuses.
        Proftpd,            ///< Has MLSD, and a LIST that hides dot files unless asked with -a.
        ProftpdLocalTime,   ///< Gives its dates in its own time zone.
        ProftpdListOnly,    ///< Has neither MLSD nor MLST, and names neither among its features.
        ProftpdPassiveOnly, ///< Refuses EPSV, PORT and EPRT.
        ProftpdSftp,        ///< Serves SFTP.
        PureFtpd, ///< Stores a name that ends in a blank with "_" in its place. Reads every file.
        Dropbear, ///< Serves SFTP through OpenSSH's sftp-server.
    };

    static constexpr char host[] = "127.0.0.1";
    static constexpr char user[] = "tester";
    static constexpr char password[] = "s3cret w%20rd:@é";

    /// Starts the server on a port below 10000 that no other TestServer has had, in the time zone
    /// that is named like a value of TZ, or in that of the test.
    explicit TestServer(Kind kind, const QString &timeZone = {}, ServerLimits limits = {});
    ~TestServer();

    /// Returns once the server listens. A server that does not start ends the test.
    void start();
    /// Ends the server and its sessions without warning.
    void kill();

    unsigned int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    /// What the server has logged since it was started.
    QByteArray log() const { return m_state.read("log"); }
    /// The location of a folder of this computer, through another port if one is given.
    ConnectionInfo info(const QString &path, unsigned int port = 0) const;

    /// Makes an sshd show another host key from its next start on.
    void discardHostKey() const;

private:
    bool isListening() const;

    Kind m_kind;
    QStringList m_limits;
    unsigned int m_port;
    Folder m_state;
    QProcess m_process;
};

/// Sends the signal to all that a process has started, however indirectly.
void signalDescendants(qint64 processId, int signal);
