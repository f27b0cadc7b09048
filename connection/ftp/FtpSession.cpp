#include "connection/ftp/FtpSession.h"

#include "connection/ftp/FtpListing.h"
#include "connection/ftp/KnownServers.h"

#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

/// How often a busy server is asked again, after pauses that double from the first.
constexpr int busyAttempts = 3;
constexpr unsigned long busyPauseMsecs = 100;

bool isAscii(const QByteArray &text)
{
    return std::ranges::all_of(text, [](uchar byte) { return byte < 0x80; });
}

/// libcurl refuses a path with any control character in it.
bool isUrlSendable(QByteArrayView path)
{
    return std::ranges::all_of(path, [](uchar byte) { return byte >= ' '; });
}

/// Empty when the host or the port cannot be one.
QByteArray serverUrl(const ConnectionInfo &info)
{
    QUrl url;
    url.setScheme("ftp");
    url.setPort(info.getPort() ? int(info.getPort()) : -1);
    if (url.isValid())
        url.setHost(info.getHost());
    return url.host().isEmpty() ? QByteArray() : url.toEncoded();
}

/// Whether each server takes commands that come together, once a connection has found out.
KnownServers<CurlClient::Pipelining> &knownPipelining()
{
    static KnownServers<CurlClient::Pipelining> servers;
    return servers;
}

} // namespace

FtpSession::FtpSession(SilenceTimer timer)
    : m_timer(std::move(timer))
{}

bool FtpSession::isSendable(QByteArrayView text)
{
    return !text.contains('\0') && !text.contains('\r') && !text.contains('\n');
}

bool FtpSession::isUnknownCommand(const FtpReply &reply)
{
    constexpr int unknown = 500;
    constexpr int notImplemented = 502;
    return reply.code == unknown || reply.code == notImplemented;
}

IConnection::ConnectResult FtpSession::open(const ConnectionInfo &info,
                                            const QByteArrayList &commands,
                                            QList<FtpReply> *replies)
{
    close();
    const QByteArray url = serverUrl(info);
    if (url.isEmpty()) {
        m_errorString = "The server's name or port is not valid.";
        return IConnection::ConnectUnreachable;
    }
    const QByteArray user = info.getUser().toUtf8();
    const QByteArray password = info.getPassword().toUtf8();
    if (!isSendable(user + password)) {
        m_errorString = "The user name or the password holds a control character.";
        return IConnection::ConnectLoginRefused;
    }

    m_serverKey = KnownServers<CurlClient::Pipelining>::keyOf(info);
    // A server that takes few connections from one address can still count one that has just
    // ended, and is busy for that moment.
    for (int attempt = 0;; ++attempt) {
        m_client.emplace(url, user, password, m_timer);
        m_client->setPipelining(
            knownPipelining().value(m_serverKey, CurlClient::Pipelining::Unknown));
        m_client->start({});
        if (m_client->finish())
            break;
        if (attempt < busyAttempts && isBusy(m_client->replies())) {
            QThread::msleep(busyPauseMsecs << attempt);
            continue;
        }
        const QList<FtpReply> replies = m_client->replies();
        // That is no fault of the password, and another one would not help.
        if (wantsEncryption(replies)) {
            m_errorString = "The server takes logins only over an encrypted connection (FTPS), "
                            "which this program does not offer.";
            close();
            return IConnection::ConnectUnreachable;
        }
        // libcurl says nothing of some refusals, such as one of the connection itself.
        const QString said =
            replies.isEmpty() ? QString() : QString::fromUtf8(replies.last().reason());
        const bool isRefused = m_client->result() == CURLE_LOGIN_DENIED;
        if (isRefused)
            m_errorString = "The server refused the login" + (said.isEmpty() ? "." : ": " + said);
        else
            m_errorString = m_client->errorString().isEmpty() ? said : m_client->errorString();
        close();
        return isRefused ? IConnection::ConnectLoginRefused : IConnection::ConnectUnreachable;
    }
    const auto answers = askFeatures(commands);
    if (!answers) {
        m_errorString = "The server fell silent after the login.";
        close();
        return IConnection::ConnectUnreachable;
    }
    if (replies)
        *replies = *answers;
    return IConnection::ConnectOk;
}

/// Learns what the server can do, and gives the replies to the commands. Nothing when the server
/// gave no reply.
std::optional<QList<FtpReply>> FtpSession::askFeatures(const QByteArrayList &commands)
{
    // Whether a name must be said in UTF-8 is one of the features.
    const bool canGoAlong = isAscii(commands.join());
    QList<FtpReply> answers =
        run(QByteArrayList{"FEAT"} + (canGoAlong ? commands : QByteArrayList()));
    const FtpReply reply = answers.takeFirst();
    if (reply.code == 0)
        return std::nullopt;
    const QByteArray features = reply.text.toUpper();
    m_hasFacts = features.contains(" MLST");
    m_hasUtf8 = features.contains(" UTF8");
    // A server that cannot name its features is asked all the same, and may refuse.
    m_hasDates = !reply.isPositive() || features.contains(" MDTM");
    m_hasSizes = !reply.isPositive() || features.contains(" SIZE");
    return canGoAlong ? answers : run(commands);
}

void FtpSession::close()
{
    m_client.reset();
}

QList<FtpReply> FtpSession::run(const QByteArrayList &commands)
{
    const QByteArray text = commands.join();
    if (isSendable(text)) {
        if (const auto replies = runPipelined(commands, needsUtf8(CurlClient::CommandsOnly, text)))
            return *replies;
    }
    CurlClient::Request request;
    for (const QByteArray &command : commands)
        request.commands.append('*' + command);
    if (!commands.isEmpty() && start(request)) {
        if (m_client->finish() && m_client->replies().size() >= commands.size())
            return m_client->replies().last(commands.size());
        close();
    }
    return QList<FtpReply>(commands.size());
}

std::optional<QList<FtpReply>> FtpSession::runPipelined(QByteArrayList commands, bool saysUtf8)
{
    if (commands.isEmpty() || !m_client)
        return std::nullopt;
    if (saysUtf8)
        commands.prepend("OPTS UTF8 ON");
    const CurlClient::Pipelining pipelining = m_client->pipelining();
    auto replies = m_client->runPipelined(commands);
    if (m_client->pipelining() != pipelining)
        knownPipelining().insert(m_serverKey, m_client->pipelining());
    if (!replies)
        return std::nullopt;
    // Some servers refuse the option and use UTF-8 all the same.
    if (saysUtf8)
        replies->removeFirst();
    if (std::ranges::any_of(*replies, [](const FtpReply &reply) { return reply.code == 0; }))
        close();
    return replies;
}

bool FtpSession::perform(const QByteArrayList &commands)
{
    return run(commands).last().isPositive();
}

std::optional<QByteArray> FtpSession::list(const QByteArray &folder, const char *command)
{
    // libcurl changes to the folder only when it believes to be elsewhere, and it does not know
    // of the changes that commands have made.
    const QByteArray path = folder.endsWith('/') ? folder : folder + '/';
    const QByteArrayList commands = {"CWD " + path, "TYPE A"};
    if (!startDirect(CurlClient::Listing, commands, command)) {
        if (!perform({"CWD " + path}))
            return std::nullopt;
        const bool hasStarted = canLeaveToLibcurl(path)
                                    ? start({CurlClient::Listing, path, {}, command})
                                    : startDirect(CurlClient::Listing, commands, command);
        if (!hasStarted)
            return std::nullopt;
    }
    if (!m_client->finish())
        return std::nullopt;
    // libcurl takes the refusal 450 for an empty listing, and vsftpd reports "Transfer done (but
    // failed to open directory)." as a success.
    const FtpReply reply = m_client->lastReply();
    if (!reply.isPositive() || reply.text.contains("failed to open"))
        return std::nullopt;
    return m_client->readAll();
}

// Some servers hide dot files without the option; others refuse it, or take it for a name. A
// listing that has merely failed is not tried without it, or its dot files would seem deleted.
std::optional<QByteArray> FtpSession::listAll(const QByteArray &folder)
{
    const auto listing = list(folder, "LIST -a");
    m_hasListedAll |= listing && !listing->isEmpty();
    const bool mayLackOption = !m_hasListedAll && (listing || wasListingRefused());
    return mayLackOption ? list(folder, "LIST") : listing;
}

// Downloads go through libcurl, unless it cannot take the name or would ask for EPSV.
std::unique_ptr<IFileStream> FtpSession::transfer(CurlClient::Mode mode, const QByteArray &path,
                                                  FtpFileStream::ArrivalCheck check)
{
    const bool goesDirect = mode == CurlClient::Upload || !canLeaveToLibcurl(path);
    const QByteArray command = (mode == CurlClient::Upload ? "STOR " : "RETR ") + path;
    const bool hasStarted =
        goesDirect ? begin(mode, {"TYPE I"}, command, {mode, path}) : start({mode, path});
    if (!hasStarted)
        return nullptr;
    // An empty file has arrived in full before there is anything to read.
    if (!m_client->waitUntilReady() && m_client->result() != CURLE_OK)
        return nullptr;
    return std::make_unique<FtpFileStream>(*m_client, std::move(check));
}

/// Starts the transfer directly where it can, and otherwise through libcurl. Where libcurl cannot
/// take the path, a request of the commands alone leaves a control connection idle to try again.
bool FtpSession::begin(CurlClient::Mode mode, const QByteArrayList &commands,
                       const QByteArray &command, const CurlClient::Request &request)
{
    if (startDirect(mode, commands, command))
        return true;
    if (canLeaveToLibcurl(request.path))
        return start(request);
    return perform(commands) && startDirect(mode, commands, command);
}

// libcurl would ask again for EPSV on a control connection that it made before the server refused
// it, as it heeds that only on the next one.
bool FtpSession::canLeaveToLibcurl(const QByteArray &path) const
{
    return isUrlSendable(path) && (!m_client || m_client->usesExtendedPassive());
}

/// Sends the commands that prepare the transfer with EPSV, or with PASV once the server has refused
/// EPSV, and the command that starts it as soon as the server has named the port.
bool FtpSession::startDirect(CurlClient::Mode mode, QByteArrayList commands,
                             const QByteArray &command)
{
    const QByteArray text = commands.join() + command;
    if (!m_client || !isSendable(text))
        return false;
    const bool isExtended = m_client->usesExtendedPassive();
    auto replies = runPipelined(commands << (isExtended ? "EPSV" : "PASV"), needsUtf8(mode, text));
    if (!replies)
        return false;
    FtpReply port = replies->takeLast();
    if (!std::ranges::all_of(*replies, &FtpReply::isPositive))
        return false;
    // A server that has refused EPSV is not asked for it again, by libcurl either.
    if (isExtended && port.code / 100 == 5) {
        m_client->forgoExtendedPassive();
        port = runPipelined({"PASV"}, false).value_or(QList<FtpReply>(1)).first();
    }
    if (!port.isPositive() || !m_client->startDirect(mode, command, port))
        return false;
    m_mayBeText = mode == CurlClient::Listing;
    return true;
}

bool FtpSession::start(CurlClient::Request request)
{
    if (m_client && m_client->hasTimedOut())
        close();
    const QByteArray text = request.path + request.commands.join();
    if (!m_client || !isSendable(text) || !isUrlSendable(request.path))
        return false;
    if (needsUtf8(request.mode, text))
        request.commands.prepend("*OPTS UTF8 ON");
    // libcurl does not know of a listing that went without it, and would take the type for binary.
    const bool isBinary =
        request.mode == CurlClient::Upload || request.mode == CurlClient::Download;
    if (std::exchange(m_mayBeText, m_mayBeText && !isBinary) && isBinary)
        request.commands.prepend("*TYPE I");
    m_client->start(request);
    return true;
}

// Said each time that it matters, as any request may be the first of a new control connection.
bool FtpSession::needsUtf8(CurlClient::Mode mode, const QByteArray &text) const
{
    return m_hasUtf8 && (mode == CurlClient::Listing || !isAscii(text));
}

bool FtpSession::wasListingRefused() const
{
    constexpr int noFilesFound = 450;
    if (!m_client || m_client->mode() != CurlClient::Listing)
        return false;
    const int code = m_client->lastReply().code;
    return code == noFilesFound
           || (code / 100 == 5 && m_client->result() == CURLE_FTP_COULDNT_RETR_FILE);
}

/// Whether the server has said that it cannot take the connection now.
bool FtpSession::isBusy(const QList<FtpReply> &replies)
{
    constexpr int unavailable = 421;
    return !replies.isEmpty() && replies.last().code == unavailable;
}

bool FtpSession::wantsEncryption(const QList<FtpReply> &replies)
{
    constexpr int policyRefusal = 534;
    return std::ranges::any_of(replies, [](const FtpReply &reply) {
        const QByteArray text = reply.text.toLower();
        return reply.code == policyRefusal
               || (reply.code / 100 >= 4
                   && (text.contains("tls") || text.contains("ssl") || text.contains("encrypt")));
    });
}
