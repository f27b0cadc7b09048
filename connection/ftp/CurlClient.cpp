#include "connection/ftp/CurlClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

/// The code of the reply that this line ends, or 0.
int finalCode(QByteArrayView line)
{
    return line.size() > codeSize && line[codeSize] == ' ' && std::isdigit(uchar(line[0]))
               ? line.first(codeSize).toInt()
               : 0;
}

} // namespace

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
    set(CURLOPT_NOBODY, long(m_mode == CommandsOnly));
    set(CURLOPT_VERBOSE, long(m_mode == Listing));
    if (curl_multi_add_handle(m_multi.get(), m_easy.get()) != CURLM_OK)
        m_result = CURLE_FAILED_INIT;
}

bool CurlClient::waitUntilReady()
{
    drive(false);
    return isReady();
}

bool CurlClient::finish()
{
    m_isDataComplete = true;
    drive(true);
    return m_result == CURLE_OK;
}

void CurlClient::abandon()
{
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
    return m_data.size() < sendBufferSize || waitUntilReady();
}

std::optional<QList<FtpReply>> CurlClient::runAtOnce(const QByteArrayList &commands)
{
    const curl_socket_t socket = idleControlSocket();
    if (socket == CURL_SOCKET_BAD)
        return std::nullopt;
    QByteArray text;
    for (const QByteArray &command : commands)
        text += command + "\r\n";
    QList<FtpReply> replies;
    m_timer.restart();
    if (!exchange(socket, text, replies, commands.size())) {
        // A reply that came late would be taken for that of the next command, and libcurl makes a
        // new connection for a closed one.
        ::shutdown(socket, SHUT_RDWR);
        m_idleSocket = CURL_SOCKET_BAD;
    }
    replies.resize(commands.size());
    return replies;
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
    // A server that speaks unasked is closing the connection, and libcurl is to find that out.
    pollfd pending = {m_idleSocket, POLLIN, 0};
    if (::poll(&pending, 1, 0) != 0)
        m_idleSocket = CURL_SOCKET_BAD;
    return m_idleSocket;
}

/// Writes the commands while it reads the replies, as a server stops reading while its own replies
/// wait to be read. False when the connection failed, or the server said more than was asked.
bool CurlClient::exchange(curl_socket_t socket, QByteArrayView commands, QList<FtpReply> &replies,
                          qsizetype count)
{
    QByteArray received;
    QByteArray text;
    while (replies.size() < count) {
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
            received.append(buffer.data(), std::max<ssize_t>(size, 0));
            m_timer.restart();
        }
        for (qsizetype end = received.indexOf('\n'); end >= 0; end = received.indexOf('\n')) {
            const QByteArray line = received.first(end + 1);
            received.remove(0, end + 1);
            text += line;
            if (const int code = finalCode(line))
                replies.append({code, std::exchange(text, {})});
        }
        if (m_timer.hasExpired())
            return false;
    }
    return received.isEmpty() && text.isEmpty() && replies.size() == count;
}

size_t CurlClient::onReplyLine(char *data, size_t, size_t size, CurlClient *self)
{
    self->m_timer.restart();
    const QByteArrayView line(data, size);
    self->m_replyText.append(line);
    if (const int code = finalCode(line)) {
        self->m_replies.append({code, std::exchange(self->m_replyText, {})});
        self->m_hasDataPort = code == passiveMode || code == extendedPassiveMode;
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
// like the end of its entry. Only the trace has the bytes as they came.
int CurlClient::onTrace(CURL *, curl_infotype type, char *data, size_t size, CurlClient *self)
{
    if (type == CURLINFO_DATA_IN)
        self->m_data.append(data, size);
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
