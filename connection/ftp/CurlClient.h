#pragma once

#include "connection/SilenceTimer.h"
#include "platform/FileDescriptor.h"
#include "platform/Owned.h"

#include <QByteArrayList>
#include <QSet>
#include <QString>

#include <curl/curl.h>

#include <array>
#include <optional>

/// A reply of an FTP server. The code is 0 when there was none.
struct FtpReply
{
    int code = 0;
    /// All its lines.
    QByteArray text;

    bool isPositive() const { return code / 100 == 2; }
    /// Its lines in one, for a log, with the code only before the first:
    /// "451-Disk full\r\n451 Aborted" is "451 Disk full; Aborted".
    QByteArray reason() const;
    /// What follows the code in a reply of one line that is positive.
    QByteArray value() const
    {
        return isPositive() ? text.mid(text.indexOf(' ')).trimmed() : QByteArray();
    }
};

/// Makes FTP requests with libcurl, one at a time, and lets its caller decide how far each runs.
/// They share one control connection, which libcurl makes anew when it has been lost.
///
/// libcurl sends each command only once the last one has been answered. Commands that need no
/// data connection can also go out together, between requests, on the control connection that
/// libcurl has left idle, so that a server at a distance answers them in one round trip. A server
/// that does not take commands that come together gets them there one at a time.
class CurlClient
{
public:
    enum Mode { CommandsOnly, Listing, Download, Upload };
    /// Whether the server takes commands that come together.
    enum class Pipelining { Unknown, Taken, Refused };

    struct Request
    {
        Mode mode = CommandsOnly;
        /// Absolute; a folder's ends in "/".
        QByteArray path = "/";
        /// Sent first. One that is refused ends the request, unless it has a "*" in front.
        QByteArrayList commands = {};
        const char *listCommand = nullptr;
    };

    CurlClient(QByteArray serverUrl, const QByteArray &user, const QByteArray &password,
               SilenceTimer timer);
    ~CurlClient();
    Q_DISABLE_COPY_MOVE(CurlClient)

    /// Whether data connections are asked for with EPSV, or with PASV. libcurl asks for PASV on its
    /// own once a server has refused EPSV, and this then says so too.
    bool usesExtendedPassive() const { return m_usesExtendedPassive; }
    void forgoExtendedPassive() { m_usesExtendedPassive = false; }
    /// Found out by the first commands that go together, unless it is known.
    Pipelining pipelining() const { return m_pipelining; }
    void setPipelining(Pipelining pipelining) { m_pipelining = pipelining; }

    void start(const Request &request);
    Mode mode() const { return m_mode; }
    /// Runs the request until data can be taken or given. False when it has ended instead.
    [[nodiscard]] bool waitUntilReady();
    /// Runs the request to its end; true when it has succeeded.
    [[nodiscard]] bool finish();
    /// Cuts the request off, and with it the control connection.
    void abandon();

    /// Sends the commands together on the idle control connection, and gives a reply for each, in
    /// order; one that did not come has the code 0, and the connection is then out of step. Nothing
    /// when the last request did not leave a connection idle, the server has spoken since, or it
    /// turns out to have closed the connection before it answered.
    [[nodiscard]] std::optional<QList<FtpReply>> runPipelined(const QByteArrayList &commands);
    /// Starts a transfer directly on the idle control connection, with the command that asks for it
    /// and the reply to EPSV or PASV that names the data port. The data connection is made while
    /// the command is on its way, and an upload's data follow without waiting for the server's
    /// go-ahead, which would cost a round trip each. False when it could not start, and libcurl is
    /// then to make the request.
    [[nodiscard]] bool startDirect(Mode mode, const QByteArray &command, const FtpReply &passive);

    /// Takes received bytes, without waiting for any.
    qint64 read(char *buffer, qint64 maxSize);
    QByteArray readAll();
    /// Queues bytes, and waits for the server when enough of them have gathered.
    [[nodiscard]] bool write(QByteArrayView data);

    /// The replies since start(), with those to a login that had to be made first.
    const QList<FtpReply> &replies() const { return m_replies; }
    FtpReply lastReply() const { return m_replies.value(m_replies.size() - 1); }
    /// Nothing while the request runs.
    std::optional<CURLcode> result() const { return m_result; }
    bool hasTimedOut() const { return m_result == CURLE_ABORTED_BY_CALLBACK; }
    QString errorString() const;

private:
    template<typename Value>
    void set(CURLoption option, Value value);
    void setCallbacks();
    bool isReady() const;
    void drive(bool toEnd);
    void end(CURLcode result);
    curl_socket_t idleControlSocket();
    void dropControlConnection();
    bool exchange(curl_socket_t socket, QByteArrayView commands, QList<FtpReply> &replies,
                  qsizetype count);
    bool exchangeOneByOne(curl_socket_t socket, const QByteArrayList &commands,
                          QList<FtpReply> &replies);
    bool learnPipelining(curl_socket_t socket, const QByteArrayList &commands,
                         QList<FtpReply> &replies);
    bool waitForDataPort();
    bool send(QByteArrayView data);
    bool failSending();
    bool awaitWritableData();
    bool receiveOnce();
    bool receiveAll();
    bool receiveSome();
    bool finishDirect();
    bool concludeDirect();
    bool failDirect(CURLcode result, const QByteArray &why);

    static size_t onReplyLine(char *data, size_t, size_t size, CurlClient *self);
    static size_t onReceived(char *data, size_t, size_t size, CurlClient *self);
    static size_t onDataWanted(char *buffer, size_t, size_t size, CurlClient *self);
    static int onTrace(CURL *, curl_infotype type, char *data, size_t size, CurlClient *self);
    static int onProgress(CurlClient *self, curl_off_t, curl_off_t received, curl_off_t,
                          curl_off_t sent);
    static int onSocketOpened(CurlClient *self, curl_socket_t socket, curlsocktype);
    static int onCloseSocket(CurlClient *self, curl_socket_t socket);

    QByteArray m_serverUrl;
    SilenceTimer m_timer;
    QSet<curl_socket_t> m_sockets;
    /// The control connection that the last request ended on, when that request succeeded.
    curl_socket_t m_idleSocket = CURL_SOCKET_BAD;
    /// What has come on it past the last whole reply.
    QByteArray m_unparsed;
    QByteArray m_unfinishedReply;
    /// The data connection of a transfer that goes without libcurl.
    FileDescriptor m_dataSocket;
    /// Whether the transfer goes directly on m_dataSocket, without libcurl.
    bool m_isDirect = false;
    bool m_usesExtendedPassive = true;
    Pipelining m_pipelining = Pipelining::Unknown;
    /// Whether libcurl is to make a new control connection for its next request.
    bool m_hasDroppedConnection = false;
    std::array<char, CURL_ERROR_SIZE> m_errorText = {};

    Mode m_mode = CommandsOnly;
    std::optional<CURLcode> m_result = CURLE_OK;
    QList<FtpReply> m_replies;
    QByteArray m_replyText;
    QByteArray m_data;
    /// How much of the data has been read. Always less than all, unless there is none.
    qsizetype m_taken = 0;
    curl_off_t m_progress = 0;
    /// libcurl connects to a port that the server has just named only in its next round, and would
    /// wait out a whole step before that.
    bool m_hasDataPort = false;
    bool m_isPaused = false;
    bool m_isDataComplete = false;

    // Last, as their clean-up still calls back.
    Owned<curl_slist, curl_slist_free_all> m_commands;
    Owned<CURL, curl_easy_cleanup> m_easy;
    Owned<CURLM, curl_multi_cleanup> m_multi;
};
