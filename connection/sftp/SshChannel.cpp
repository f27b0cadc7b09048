#include "connection/sftp/SshChannel.h"

#include "platform/Folders.h"
#include "platform/Owned.h"

#include <QFile>

#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace {

constexpr unsigned int defaultPort = 22;
constexpr int maxPromptRounds = 8;
constexpr qsizetype maxWriteSize = 1 << 20;
constexpr char silentText[] = "The server does not answer.";
// AES-GCM leads, as most processors do it in hardware.
constexpr char ciphers[] = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                           "chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr";

unsigned int portOf(const ConnectionInfo &info)
{
    return info.getPort() ? info.getPort() : defaultPort;
}

QString knownHostsPath()
{
    return Folders::data() + "/known_hosts";
}

void switchOn(int socket, int tcpOption)
{
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, tcpOption, &on, sizeof(on));
}

bool waitOneStep(int socket, short events)
{
    pollfd request{socket, events, 0};
    return ::poll(&request, 1, SilenceTimer::stepMsecs) > 0;
}

/// Returns 0 or the error's number.
int connectTo(const addrinfo &address, int socket, SilenceTimer &timer)
{
    if (::connect(socket, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS)
        return errno;
    for (timer.restart(); !waitOneStep(socket, POLLOUT);) {
        if (timer.hasExpired())
            return ETIMEDOUT;
    }
    switchOn(socket, TCP_NODELAY);
    int error = 0;
    socklen_t size = sizeof(error);
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

bool configure(ssh_session session, const ConnectionInfo &info, int socket)
{
    const auto set = [session](ssh_options_e option, const void *value) {
        return ssh_options_set(session, option, value) == SSH_OK;
    };
    const bool readUsersConfiguration = false;
    const unsigned int port = portOf(info);
    const QByteArray knownHosts = QFile::encodeName(knownHostsPath()).replace('%', "%%");
    return set(SSH_OPTIONS_PROCESS_CONFIG, &readUsersConfiguration)
           && set(SSH_OPTIONS_HOST, qUtf8Printable(info.getHost())) && set(SSH_OPTIONS_PORT, &port)
           && (info.getUser().isEmpty() || set(SSH_OPTIONS_USER, qUtf8Printable(info.getUser())))
           && set(SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData())
           && set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null")
           && set(SSH_OPTIONS_CIPHERS_C_S, ciphers) && set(SSH_OPTIONS_CIPHERS_S_C, ciphers)
           && set(SSH_OPTIONS_FD, &socket);
}

} // namespace

SshChannel::SshChannel(SilenceTimer timer)
    : m_timer(std::move(timer))
    , m_session(nullptr, ssh_free)
{}

IConnection::ConnectResult SshChannel::open(const ConnectionInfo &info)
{
    close();
    m_errorString.clear();
    if (!shakeHands(info) || !checkHostKey())
        return IConnection::ConnectUnreachable;

    const int login = logIn(info.getPassword().toUtf8());
    if (login == SSH_AUTH_DENIED || login == SSH_AUTH_PARTIAL) {
        fail("The server refused the login.");
        return IConnection::ConnectLoginRefused;
    }
    if (login == SSH_AUTH_SUCCESS && startService())
        return IConnection::ConnectOk;
    failWithSessionError();
    return IConnection::ConnectUnreachable;
}

void SshChannel::close()
{
    m_channel = nullptr;
    m_session.reset();
}

bool SshChannel::write(QByteArrayView data)
{
    while (m_channel && !data.isEmpty()) {
        const int count = complete(0, [&] {
            return ssh_channel_write(m_channel, data.data(), std::min(data.size(), maxWriteSize));
        });
        if (count <= 0)
            return false;
        data = data.sliced(count);
    }
    return m_channel;
}

bool SshChannel::readInto(QByteArray &buffer)
{
    if (!m_channel)
        return false;
    const int available = complete(0, [this] {
        return ssh_channel_is_open(m_channel) ? ssh_channel_poll(m_channel, false) : SSH_ERROR;
    });
    if (available <= 0)
        return false;
    const qsizetype oldSize = buffer.size();
    buffer.resize(oldSize + available);
    return ssh_channel_read(m_channel, buffer.data() + oldSize, available, false) == available;
}

// Left to itself, libssh tries only the first of a host's addresses.
FileDescriptor SshChannel::connectSocket(const ConnectionInfo &info)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *address = nullptr;
    if (const int error = ::getaddrinfo(qUtf8Printable(info.getHost()),
                                        QByteArray::number(portOf(info)), &hints, &address)) {
        fail(QString::fromLocal8Bit(::gai_strerror(error)));
        return {};
    }
    const Owned<addrinfo, ::freeaddrinfo> addresses(address);
    int error = 0;
    for (; address; address = address->ai_next) {
        FileDescriptor socket(
            ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        error = socket ? connectTo(*address, socket.get(), m_timer) : errno;
        if (error == 0)
            return socket;
    }
    fail(qt_error_string(error));
    return {};
}

bool SshChannel::shakeHands(const ConnectionInfo &info)
{
    FileDescriptor socket = connectSocket(info);
    if (!socket)
        return false;
    m_session.reset(ssh_new());
    if (!configure(m_session.get(), info, socket.get()))
        return failWithSessionError();
    socket.release(); // The session closes it.
    ssh_set_blocking(m_session.get(), false);
    return complete(SSH_AGAIN, [this] { return ssh_connect(m_session.get()); }) == SSH_OK
           || failWithSessionError();
}

bool SshChannel::checkHostKey()
{
    switch (ssh_session_is_known_server(m_session.get())) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        return ssh_session_update_known_hosts(m_session.get()) == SSH_OK
               || fail("The server's host key could not be saved in " + knownHostsPath());
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        return fail("The server's host key has changed, so this may be another server, and the "
                    "password was not sent. If you trust the new key, delete the server's line in "
                    + knownHostsPath());
    default:
        return fail("The server's host key could not be checked against " + knownHostsPath());
    }
}

int SshChannel::logIn(const QByteArray &password)
{
    ssh_session session = m_session.get();
    int result = complete(SSH_AUTH_AGAIN, [&] { return ssh_userauth_none(session, nullptr); });
    const auto shouldTry = [&](unsigned int method) {
        return (result == SSH_AUTH_DENIED || result == SSH_AUTH_PARTIAL)
               && (ssh_userauth_list(session, nullptr) & method);
    };
    if (shouldTry(SSH_AUTH_METHOD_PASSWORD)) {
        result = complete(SSH_AUTH_AGAIN,
                          [&] { return ssh_userauth_password(session, nullptr, password); });
    }
    return shouldTry(SSH_AUTH_METHOD_INTERACTIVE) ? answerPrompts(password) : result;
}

int SshChannel::answerPrompts(const QByteArray &password)
{
    ssh_session session = m_session.get();
    // Only the first hidden prompt gets it: a later one asks for a code or for a new password.
    QByteArray secret = password;
    for (int round = 0; round < maxPromptRounds; ++round) {
        const int result = complete(SSH_AUTH_AGAIN,
                                    [&] { return ssh_userauth_kbdint(session, nullptr, nullptr); });
        if (result != SSH_AUTH_INFO)
            return result;
        for (int i = 0; i < ssh_userauth_kbdint_getnprompts(session); ++i) {
            char isShown = false;
            ssh_userauth_kbdint_getprompt(session, i, &isShown);
            const QByteArray answer = isShown ? QByteArray() : std::exchange(secret, {});
            ssh_userauth_kbdint_setanswer(session, i, answer.constData());
        }
    }
    return SSH_AUTH_DENIED;
}

bool SshChannel::startService()
{
    m_channel = ssh_channel_new(m_session.get());
    const auto open = [this] { return ssh_channel_open_session(m_channel); };
    const auto start = [this] { return ssh_channel_request_subsystem(m_channel, "sftp"); };
    return m_channel && complete(SSH_AGAIN, open) == SSH_OK && complete(SSH_AGAIN, start) == SSH_OK;
}

/// Repeats a call of libssh for as long as it returns `again`, which it still does at a time-out.
int SshChannel::complete(int again, const std::function<int()> &call)
{
    m_timer.restart();
    int result = call();
    while (result == again && !m_timer.hasExpired()) {
        const bool hasOutput = ssh_get_poll_flags(m_session.get()) & SSH_WRITE_PENDING;
        const int socket = ssh_get_fd(m_session.get());
        // A server holds a short reply back until the one before is acknowledged, which the
        // kernel would put off for 40 ms.
        switchOn(socket, TCP_QUICKACK);
        waitOneStep(socket, POLLIN | (hasOutput ? POLLOUT : 0));
        result = call();
    }
    return result;
}

bool SshChannel::fail(const QString &reason)
{
    m_errorString = reason;
    close();
    return false;
}

bool SshChannel::failWithSessionError()
{
    return fail(m_timer.hasExpired() ? silentText
                                     : QString::fromUtf8(ssh_get_error(m_session.get())));
}
