#include "connection/ftp/CurlClient.h"

#include "connection/Logging.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace {

constexpr long receiveBufferSize = 64 * 1024;
constexpr long sendBufferSize = 256 * 1024;
/// The server closes a connection that has been idle for too long, and libcurl would close one
/// that it has not used itself for two minutes even if commands had gone over it all the while.
constexpr long connectionAgeSecs = 24 * 60 * 60;
constexpr int codeSize = 3;
constexpr int passiveMode = 227;
constexpr int extendedPassiveMode = 229;
/// How long a server that has stopped taking an upload's data may take to say why.
constexpr int refusalWaitMsecs = 1000;

/// The port in a reply such as "229 Entering Extended Passive Mode (|||6446|)", or 0.
quint16 extendedPassivePort(const FtpReply &reply)
{
    const qsizetype start = reply.text.indexOf('(');
    if (reply.code != extendedPassiveMode || start < 0 || reply.text.size() < start + 5)
        return 0;
    const char mark = reply.text[start + 1];
    const qsizetype end = reply.text.indexOf(mark, start + 4);
    if (reply.text[start + 2] != mark || reply.text[start + 3] != mark || end < 0)
        return 0;
    return reply.text.sliced(start + 4, end - start - 4).toUShort();
}

/// The port in a reply such as "227 Entering Passive Mode (127,0,0,1,25,46)", or 0. The address in
/// it is not used, as libcurl does not use it either: behind a relay, it is often a wrong one.
quint16 passivePort(const FtpReply &reply)
{
    static const QRegularExpression numbers(R"((\d+),(\d+),(\d+),(\d+),(\d+),(\d+))");
    const QRegularExpressionMatch match = numbers.match(QString::fromLatin1(reply.text.mid(4)));
    if (reply.code != passiveMode || !match.hasMatch())
        return 0;
    const int high = match.capturedView(5).toInt();
    const int low = match.capturedView(6).toInt();
    return high < 256 && low < 256 ? quint16(high * 256 + low) : 0;
}

/// Starts connecting to the port on the host that the control connection leads to.
FileDescriptor connectTo(curl_socket_t control, quint16 port)
{
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    if (port == 0 || ::getpeername(control, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    if (address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in &>(address).sin_port = htons(port);
    else if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(address).sin6_port = htons(port);
    else
        return {};
    FileDescriptor socket(
        ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket
        || (::connect(socket.get(), reinterpret_cast<sockaddr *>(&address), size) != 0
            && errno != EINPROGRESS))
        return {};
    return socket;
}

/// The code of the reply that this line ends, or 0.
int finalCode(QByteArrayView line)
{
    return line.size() > codeSize && line[codeSize] == ' ' && std::isdigit(uchar(line[0]))
               ? line.first(codeSize).toInt()
               : 0;
}

/// Traces each line of what is sent on the control connection, or of what libcurl says of it.
void trace(const char *direction, QByteArrayView lines)
{
    if (!lcFtp().isDebugEnabled())
        return;
    for (QByteArrayView line : lines.toByteArray().split('\n')) {
        line = line.trimmed();
        if (line.startsWith("PASS "))
            line = "PASS ****";
        if (!line.isEmpty())
            qCDebug(lcFtp, "%s %.*s", direction, int(line.size()), line.data());
    }
}

} // namespace

QByteArray FtpReply::reason() const
{
    if (code == 0)
        return text.trimmed();
    const QByteArray number = QByteArray::number(code);
    QByteArrayList lines;
    for (QByteArray line : text.trimmed().split('\n')) {
        line = line.trimmed();
        if (line.startsWith(number) && line.size() > codeSize
            && (line[codeSize] == '-' || line[codeSize] == ' '))
            line = line.mid(codeSize + 1).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return number + ' ' + lines.join("; ");
}

template<typename Value>
void CurlClient::set(CURLoption option, Value value)
{
    curl_easy_setopt(m_easy.get(), option, value);
}

CurlClient::CurlClient(QByteArray serverUrl, const QByteArray &user, const QByteArray &password,
                       SilenceTimer timer)
    : m_serverUrl(std::move(serverUrl))
    , m_timer(std::move(timer))
{
    [[maybe_unused]] static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    m_easy.reset(curl_easy_init());
    m_multi.reset(curl_multi_init());
    // One request runs at a time, and a connection that is given up on then goes at once.
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, 1L);

    if (!user.isEmpty()) {
        set(CURLOPT_USERNAME, user.constData());
        set(CURLOPT_PASSWORD, password.constData());
    }
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_MAXAGE_CONN, connectionAgeSecs);
    // A download ends where the file does, not at the size that the file had when it began.
    set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    set(CURLOPT_BUFFERSIZE, receiveBufferSize);
    set(CURLOPT_UPLOAD_BUFFERSIZE, sendBufferSize);
    set(CURLOPT_ERRORBUFFER, m_errorText.data());
    setCallbacks();
}

CurlClient::~CurlClient()
{
    // Otherwise libcurl would wait for the reply to its QUIT, however long that takes.
    for (const curl_socket_t socket : std::as_const(m_sockets))
        ::shutdown(socket, SHUT_RD);
    abandon();
}

void CurlClient::start(const Request &request)
{
    m_mode = request.mode;
    m_result.reset();
    m_idleSocket = CURL_SOCKET_BAD;
    m_replies.clear();
    m_replyText.clear();
    m_data.clear();
    m_taken = 0;
    m_isPaused = false;
    m_isDataComplete = false;

    m_commands.reset();
    // Backwards, as libcurl would walk the whole list to append each command.
    for (auto command = request.commands.crbegin(); command != request.commands.crend();
         ++command) {
        curl_slist *first = curl_slist_append(nullptr, command->constData());
        Q_CHECK_PTR(first);
        first->next = m_commands.release();
        m_commands.reset(first);
    }
    const QByteArray url = m_serverUrl + '/' + request.path.toPercentEncoding();
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_QUOTE, m_commands.get());
    set(CURLOPT_CUSTOMREQUEST, request.listCommand);
    set(CURLOPT_FTP_FILEMETHOD,
        long(m_mode == Listing ? CURLFTPMETHOD_SINGLECWD : CURLFTPMETHOD_NOCWD));
    set(CURLOPT_UPLOAD, long(m_mode == Upload));
    set(CURLOPT_FTP_USE_EPSV, long(m_usesExtendedPassive));
    set(CURLOPT_FRESH_CONNECT, long(std::exchange(m_hasDroppedConnection, false)));
    set(CURLOPT_NOBODY, long(m_mode == CommandsOnly));
    set(CURLOPT_VERBOSE, long(m_mode == Listing || lcFtp().isDebugEnabled()));
    if (curl_multi_add_handle(m_multi.get(), m_easy.get()) != CURLM_OK)
        m_result = CURLE_FAILED_INIT;
}

bool CurlClient::waitUntilReady()
{
    if (m_isDirect)
        return m_mode == Download ? receiveSome() : waitForDataPort();
    drive(false);
    return isReady();
}

bool CurlClient::finish()
{
    if (m_isDirect)
        return finishDirect();
    m_isDataComplete = true;
    drive(true);
    return m_result == CURLE_OK;
}

void CurlClient::abandon()
{
    if (m_isDirect)
        failDirect(CURLE_PARTIAL_FILE, "The transfer was cut off.");
    if (!m_result)
        end(CURLE_PARTIAL_FILE);
}

qint64 CurlClient::read(char *buffer, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_data.size() - m_taken);
    std::copy_n(m_data.constData() + m_taken, count, buffer);
    m_taken += count;
    // Cut off at its front, the array would keep growing at its end.
    if (m_taken == m_data.size()) {
        m_data.resize(0);
        m_taken = 0;
    }
    return count;
}

QByteArray CurlClient::readAll()
{
    return std::exchange(m_data, {});
}

bool CurlClient::write(QByteArrayView data)
{
    if (m_result || m_mode != Upload)
        return false;
    m_data.append(data);
    if (m_isDirect)
        return m_data.size() < sendBufferSize || send(std::exchange(m_data, {}));
    return m_data.size() < sendBufferSize || waitUntilReady();
}

std::optional<QList<FtpReply>> CurlClient::runPipelined(const QByteArrayList &commands)
{
    const curl_socket_t socket = idleControlSocket();
    if (socket == CURL_SOCKET_BAD)
        return std::nullopt;
    QList<FtpReply> replies;
    m_timer.restart();
    const bool isTogether = m_pipelining != Pipelining::Refused && commands.size() > 1;
    const bool isInStep =
        isTogether ? exchange(socket, commands.join("\r\n") + "\r\n", replies, commands.size())
                   : exchangeOneByOne(socket, commands, replies);
    // A server that first hears commands together and then hangs up does not take them so.
    const bool isLearning = isTogether && m_pipelining == Pipelining::Unknown;
    const bool hasHungUp = isLearning && !isInStep && !m_timer.hasExpired();
    if (hasHungUp)
        m_pipelining = Pipelining::Refused;
    if (!(isInStep && (!isLearning || learnPipelining(socket, commands, replies)))
        || replies.size() > commands.size()) {
        dropControlConnection();
        // The server had closed the connection before it answered, or as it found commands that
        // came together: libcurl is to send the commands again on a new one. A command that took
        // effect all the same then fails the second time, which is no success that did not happen.
        if ((replies.isEmpty() || hasHungUp) && !m_timer.hasExpired())
            return std::nullopt;
    }
    replies.resize(commands.size());
    return replies;
}

bool CurlClient::exchangeOneByOne(curl_socket_t socket, const QByteArrayList &commands,
                                  QList<FtpReply> &replies)
{
    for (const QByteArray &command : commands) {
        if (!exchange(socket, command + "\r\n", replies, replies.size() + 1))
            return false;
    }
    return true;
}

/// Learns from the replies to the first commands that went together whether the server takes
/// them so, which it does where it has carried out any but the first. Where it refused all those,
/// they are asked again one at a time, which changes nothing that they were refused for: a server
/// that takes commands together refuses them alike. A rename's second step goes with its first.
/// False when the connection failed.
bool CurlClient::learnPipelining(curl_socket_t socket, const QByteArrayList &commands,
                                 QList<FtpReply> &replies)
{
    const auto isRefusal = [](const FtpReply &reply) { return reply.code / 100 > 3; };
    m_pipelining = Pipelining::Taken;
    if (!std::all_of(replies.cbegin() + 1, replies.cend(), isRefusal))
        return true;
    const qsizetype first = commands[1].startsWith("RNTO ") ? 0 : 1;
    QList<FtpReply> again;
    if (!exchangeOneByOne(socket, commands.sliced(first), again))
        return false;
    for (qsizetype i = 1; i < replies.size(); ++i) {
        if (again[i - first].code != replies[i].code)
            m_pipelining = Pipelining::Refused;
    }
    if (m_pipelining == Pipelining::Refused)
        std::copy(again.cbegin(), again.cend(), replies.begin() + first);
    return true;
}

bool CurlClient::startDirect(Mode mode, const QByteArray &command, const FtpReply &passive)
{
    const curl_socket_t control = idleControlSocket();
    if (control == CURL_SOCKET_BAD || mode == CommandsOnly)
        return false;
    FileDescriptor data =
        connectTo(control, std::max(extendedPassivePort(passive), passivePort(passive)));
    if (!data)
        return false;
    m_mode = mode;
    m_result.reset();
    m_replies.clear();
    m_data.clear();
    m_dataSocket = std::move(data);
    m_isDirect = true;
    m_timer.restart();
    // Once the command may be on its way, libcurl must not ask again: the transfer has started, and
    // its end tells whether it failed.
    QList<FtpReply> none;
    if (!exchange(control, command + "\r\n", none, 0))
        failDirect(CURLE_SEND_ERROR, "The server could not be asked for the transfer.");
    return true;
}

QString CurlClient::errorString() const
{
    return hasTimedOut() ? "The server does not answer." : QString::fromUtf8(m_errorText.data());
}

void CurlClient::setCallbacks()
{
    set(CURLOPT_HEADERFUNCTION, onReplyLine);
    set(CURLOPT_WRITEFUNCTION, onReceived);
    set(CURLOPT_READFUNCTION, onDataWanted);
    set(CURLOPT_DEBUGFUNCTION, onTrace);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
    set(CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    set(CURLOPT_NOPROGRESS, 0L);
    for (const CURLoption option :
         {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_READDATA, CURLOPT_DEBUGDATA,
          CURLOPT_XFERINFODATA, CURLOPT_SOCKOPTDATA, CURLOPT_CLOSESOCKETDATA})
        set(option, this);
}

bool CurlClient::isReady() const
{
    return m_mode == Upload ? m_isPaused && !m_result : !m_data.isEmpty();
}

void CurlClient::drive(bool toEnd)
{
    m_timer.restart();
    if (!m_result && std::exchange(m_isPaused, false))
        curl_easy_pause(m_easy.get(), CURLPAUSE_CONT);

    const auto shouldGoOn = [&] { return !m_result && (toEnd || !isReady()); };
    while (shouldGoOn()) {
        int count = 0;
        if (curl_multi_perform(m_multi.get(), &count) != CURLM_OK)
            end(CURLE_FAILED_INIT);
        else if (const CURLMsg *message = curl_multi_info_read(m_multi.get(), &count))
            end(message->data.result);
        else if (m_timer.hasExpired())
            end(CURLE_ABORTED_BY_CALLBACK);
        else if (shouldGoOn() && !std::exchange(m_hasDataPort, false))
            curl_multi_poll(m_multi.get(), nullptr, 0, SilenceTimer::stepMsecs, nullptr);
    }
}

void CurlClient::end(CURLcode result)
{
    m_result = result;
    m_idleSocket = CURL_SOCKET_BAD;
    if (result == CURLE_OK)
        curl_easy_getinfo(m_easy.get(), CURLINFO_ACTIVESOCKET, &m_idleSocket);
    curl_multi_remove_handle(m_multi.get(), m_easy.get());
}

curl_socket_t CurlClient::idleControlSocket()
{
    if (!m_result || m_idleSocket == CURL_SOCKET_BAD || !m_sockets.contains(m_idleSocket))
        return CURL_SOCKET_BAD;
    // A server that speaks unasked is closing the connection, which libcurl would not always see
    // before it used it again.
    pollfd pending = {m_idleSocket, POLLIN, 0};
    if (::poll(&pending, 1, 0) != 0 || !m_unparsed.isEmpty() || !m_unfinishedReply.isEmpty())
        dropControlConnection();
    return m_idleSocket;
}

// A reply that came late would be taken for that of the next command. libcurl would not always
// see that the connection has been closed, and would then fail its next request on it.
void CurlClient::dropControlConnection()
{
    if (m_idleSocket != CURL_SOCKET_BAD) {
        ::shutdown(m_idleSocket, SHUT_RDWR);
        m_hasDroppedConnection = true;
    }
    m_idleSocket = CURL_SOCKET_BAD;
    m_unparsed.clear();
    m_unfinishedReply.clear();
}

/// Writes the commands while it reads until there are as many replies, as a server stops reading
/// while its own replies wait to be read. False when the connection failed.
bool CurlClient::exchange(curl_socket_t socket, QByteArrayView commands, QList<FtpReply> &replies,
                          qsizetype count)
{
    trace("->", commands);
    while (replies.size() < count || !commands.isEmpty()) {
        pollfd ready = {socket, short(POLLIN | (commands.isEmpty() ? 0 : POLLOUT)), 0};
        if (::poll(&ready, 1, SilenceTimer::stepMsecs) < 0 && errno != EINTR)
            return false;
        if (ready.revents & POLLOUT) {
            const ssize_t sent =
                ::send(socket, commands.data(), commands.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            commands = commands.sliced(std::max<ssize_t>(sent, 0));
        }
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
            std::array<char, receiveBufferSize> buffer;
            const ssize_t size = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (size == 0 || (size < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            m_unparsed.append(buffer.data(), std::max<ssize_t>(size, 0));
            m_timer.restart();
        }
        for (qsizetype end = m_unparsed.indexOf('\n'); end >= 0; end = m_unparsed.indexOf('\n')) {
            const QByteArray line = m_unparsed.first(end + 1);
            m_unparsed.remove(0, end + 1);
            trace("<-", line);
            m_unfinishedReply += line;
            if (const int code = finalCode(line))
                replies.append({code, std::exchange(m_unfinishedReply, {})});
        }
        if (m_timer.hasExpired())
            return false;
    }
    return true;
}

bool CurlClient::waitForDataPort()
{
    if (m_result || !awaitWritableData())
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(m_dataSocket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0)
        return failDirect(CURLE_COULDNT_CONNECT, "The server took no data.");
    return true;
}

bool CurlClient::send(QByteArrayView data)
{
    m_timer.restart();
    // The system calls a connection writable only once its buffer is a third empty. Waiting for
    // that before each block would keep the buffer from filling, and fewer bytes would be on
    // their way than a distant server could take.
    while (!data.isEmpty()) {
        const ssize_t sent =
            ::send(m_dataSocket.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data = data.sliced(sent);
            m_timer.restart();
        } else if (errno != EAGAIN && errno != EINTR) {
            return failSending();
        } else if (!awaitWritableData()) {
            return false;
        }
    }
    return true;
}

/// A server that stops taking an upload's data, as when its disk is full, says why on the control
/// connection, and only that reply tells the user what happened.
bool CurlClient::failSending()
{
    const curl_socket_t control = m_idleSocket;
    const QDeadlineTimer deadline(refusalWaitMsecs);
    while (m_replies.isEmpty() || m_replies.last().code / 100 == 1) {
        pollfd ready = {control, POLLIN, 0};
        const int count = ::poll(&ready, 1, int(deadline.remainingTime()));
        if ((count < 0 && errno != EINTR) || count == 0
            || (count > 0 && !exchange(control, {}, m_replies, m_replies.size() + 1)))
            break;
    }
    const FtpReply reply = lastReply();
    if (reply.code / 100 > 3)
        return failDirect(CURLE_UPLOAD_FAILED, reply.reason());
    return failDirect(CURLE_SEND_ERROR, "The server stopped taking the data.");
}

/// Waits until the data connection has been made, or can take more. False, with the transfer
/// failed, when it cannot.
bool CurlClient::awaitWritableData()
{
    for (;;) {
        pollfd ready = {m_dataSocket.get(), POLLOUT, 0};
        if (::poll(&ready, 1, SilenceTimer::stepMsecs) < 0 && errno != EINTR)
            return failDirect(CURLE_SEND_ERROR, "The data connection failed.");
        if (ready.revents != 0)
            return true;
        if (m_timer.hasExpired())
            return failDirect(CURLE_ABORTED_BY_CALLBACK, {});
    }
}

/// Waits a step for the data connection and the control connection, and takes what either brings.
/// A reply that refuses the transfer ends the data connection. False once the transfer has failed.
bool CurlClient::receiveOnce()
{
    const curl_socket_t control = m_idleSocket;
    std::array<pollfd, 2> ready = {{{m_dataSocket.get(), POLLIN, 0}, {control, POLLIN, 0}}};
    if (::poll(ready.data(), ready.size(), SilenceTimer::stepMsecs) < 0 && errno != EINTR)
        return failDirect(CURLE_RECV_ERROR, "The data connection failed.");
    if (ready[0].revents != 0) {
        std::array<char, receiveBufferSize> buffer;
        const ssize_t size = ::recv(m_dataSocket.get(), buffer.data(), buffer.size(), 0);
        if (size < 0 && errno != EAGAIN && errno != EINTR)
            return failDirect(CURLE_RECV_ERROR, "The data connection failed.");
        if (size == 0)
            m_dataSocket = {};
        m_data.append(buffer.data(), std::max<ssize_t>(size, 0));
        m_timer.restart();
    }
    if (ready[1].revents != 0) {
        if (!exchange(control, {}, m_replies, m_replies.size() + 1))
            return failDirect(CURLE_RECV_ERROR, "The control connection failed.");
        if (m_replies.last().code / 100 > 3)
            m_dataSocket = {};
    }
    if (m_timer.hasExpired())
        return failDirect(CURLE_ABORTED_BY_CALLBACK, {});
    return true;
}

/// Takes what comes on the data connection until the server ends it, or refuses the listing on the
/// control connection instead of making it.
bool CurlClient::receiveAll()
{
    while (m_dataSocket) {
        if (!receiveOnce())
            return false;
    }
    return true;
}

/// Waits for the next bytes of a download. False once the file has ended, or the download has
/// failed; the result then tells which.
bool CurlClient::receiveSome()
{
    if (m_result)
        return false;
    while (m_data.isEmpty() && m_dataSocket) {
        if (!receiveOnce())
            return false;
    }
    if (!m_data.isEmpty())
        return true;
    concludeDirect();
    return false;
}

/// The end of the data connection ends the file or the listing, and the server then says how it
/// went: first that it has opened the data connection, and once all has passed, that it is done.
bool CurlClient::finishDirect()
{
    if (m_result)
        return false;
    if (m_mode == Upload && !send(std::exchange(m_data, {})))
        return false;
    if (m_mode == Upload && !m_dataSocket.close())
        return failDirect(CURLE_SEND_ERROR, "The data connection failed.");
    if (m_mode == Listing && !receiveAll())
        return false;
    // The rest of a download is not wanted, and only a new control connection is sure to end it.
    if (m_mode == Download && m_dataSocket)
        return failDirect(CURLE_PARTIAL_FILE, "The transfer was cut off.");
    return concludeDirect();
}

/// Reads what the server says of the transfer once its data connection has ended.
bool CurlClient::concludeDirect()
{
    const curl_socket_t control = m_idleSocket;
    while (m_replies.isEmpty() || m_replies.last().code / 100 == 1) {
        if (!exchange(control, {}, m_replies, m_replies.size() + 1))
            return failDirect(m_timer.hasExpired() ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR,
                              "The server did not say how the transfer went.");
    }
    // A refusal leaves the control connection in step; only more than was asked does not.
    const auto isFinal = [](const FtpReply &reply) { return reply.code / 100 != 1; };
    const FtpReply reply = *std::ranges::find_if(m_replies, isFinal);
    if (std::ranges::count_if(m_replies, isFinal) > 1 || !m_unparsed.isEmpty()
        || !m_unfinishedReply.isEmpty())
        dropControlConnection();
    m_isDirect = false;
    // What libcurl says when a server refuses them.
    const CURLcode refusal = m_mode == Upload ? CURLE_UPLOAD_FAILED : CURLE_FTP_COULDNT_RETR_FILE;
    m_result = reply.isPositive() ? CURLE_OK : refusal;
    if (!reply.isPositive())
        qstrncpy(m_errorText.data(), reply.reason().constData(), m_errorText.size());
    return reply.isPositive();
}

/// Ends the transfer, and with it the control connection, whose replies are no longer in step.
bool CurlClient::failDirect(CURLcode result, const QByteArray &why)
{
    m_dataSocket = {};
    dropControlConnection();
    m_isDirect = false;
    m_result = result;
    qstrncpy(m_errorText.data(), why.constData(), m_errorText.size());
    return false;
}

size_t CurlClient::onReplyLine(char *data, size_t, size_t size, CurlClient *self)
{
    self->m_timer.restart();
    const QByteArrayView line(data, size);
    trace("<-", line);
    self->m_replyText.append(line);
    if (const int code = finalCode(line)) {
        self->m_replies.append({code, std::exchange(self->m_replyText, {})});
        self->m_hasDataPort = code == passiveMode || code == extendedPassiveMode;
        // libcurl asks for PASV only once the server has refused EPSV.
        self->m_usesExtendedPassive &= code != passiveMode;
    }
    return size;
}

size_t CurlClient::onReceived(char *data, size_t, size_t size, CurlClient *self)
{
    if (self->m_mode == Download)
        self->m_data.append(data, size);
    return size;
}

size_t CurlClient::onDataWanted(char *buffer, size_t, size_t size, CurlClient *self)
{
    self->m_isPaused = self->m_data.isEmpty() && !self->m_isDataComplete;
    return self->m_isPaused ? CURL_READFUNC_PAUSE : self->read(buffer, size);
}

// libcurl turns each CR and CR LF of a listing into LF, and then a line end inside a name looks
// like the end of its entry. Only the trace has the bytes as they came. It also has the commands
// that libcurl sends, where lcFtp is on.
int CurlClient::onTrace(CURL *, curl_infotype type, char *data, size_t size, CurlClient *self)
{
    if (type == CURLINFO_DATA_IN && self->m_mode == Listing)
        self->m_data.append(data, size);
    else if (type == CURLINFO_HEADER_OUT)
        trace("->", QByteArrayView(data, size));
    else if (type == CURLINFO_TEXT)
        trace("--", QByteArrayView(data, size));
    return 0;
}

// libcurl waits for the reply that ends a transfer without returning, and only this can stop it.
int CurlClient::onProgress(CurlClient *self, curl_off_t, curl_off_t received, curl_off_t,
                           curl_off_t sent)
{
    if (std::exchange(self->m_progress, received + sent) != received + sent)
        self->m_timer.restart();
    return self->m_timer.hasExpired();
}

int CurlClient::onSocketOpened(CurlClient *self, curl_socket_t socket, curlsocktype)
{
    // A program that is started later must not hold the connection open.
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    self->m_sockets.insert(socket);
    return CURL_SOCKOPT_OK;
}

int CurlClient::onCloseSocket(CurlClient *self, curl_socket_t socket)
{
    self->m_sockets.remove(socket);
    return ::close(socket);
}
