#pragma once

#include "connection/ConnectionInfo.h"
#include "connection/IConnection.h"
#include "connection/ftp/CurlClient.h"
#include "connection/ftp/FtpFileStream.h"

/// A login to an FTP server: its commands, and its passive, binary transfers. Paths are absolute.
///
/// A time-out or a command without a reply closes the session, and all fails at once from then on.
class FtpSession
{
public:
    explicit FtpSession(SilenceTimer timer);

    /// Whether the text can be part of a command: a line end in it would start another one.
    /// Nothing is sent that fails this.
    static bool isSendable(QByteArrayView text);
    /// Whether a command was refused as one that the server does not know.
    static bool isUnknownCommand(const FtpReply &reply);

    /// Logs in, and sends the commands in the same flight as the question about the server's
    /// features. Their replies come only from a login that has succeeded.
    [[nodiscard]] IConnection::ConnectResult open(const ConnectionInfo &info,
                                                  const QByteArrayList &commands = {},
                                                  QList<FtpReply> *replies = nullptr);
    void close();
    /// Why open() failed.
    QString errorString() const { return m_errorString; }
    /// Whether the server has the commands MLST and MLSD.
    bool hasFacts() const { return m_hasFacts; }
    /// Whether the server is to be asked for dates with MDTM, and for sizes with SIZE. A server
    /// that names its features without them has neither, and another may turn out to refuse them.
    bool hasDates() const { return m_hasDates; }
    bool hasSizes() const { return m_hasSizes; }
    void forgoDates() { m_hasDates = false; }
    void forgoSizes() { m_hasSizes = false; }

    /// Sends all the commands, together where it can, and gives one reply for each.
    [[nodiscard]] QList<FtpReply> run(const QByteArrayList &commands);
    /// Whether the last of the commands has succeeded.
    [[nodiscard]] bool perform(const QByteArrayList &commands);
    /// What a listing command sends for the folder, byte for byte.
    [[nodiscard]] std::optional<QByteArray> list(const QByteArray &folder, const char *command);
    /// The output of LIST, with the dot files wherever the server can be asked for them.
    [[nodiscard]] std::optional<QByteArray> listAll(const QByteArray &folder);
    /// Null when the server does not start the transfer. An upload's stream asks the check
    /// whether it has arrived.
    [[nodiscard]] std::unique_ptr<IFileStream>
    transfer(CurlClient::Mode mode, const QByteArray &path, FtpFileStream::ArrivalCheck check = {});
    /// Why the last transfer failed, as the server or libcurl said it.
    QString transferError() const { return m_client ? m_client->errorString() : QString(); }

private:
    std::optional<QList<FtpReply>> askFeatures(const QByteArrayList &commands);
    std::optional<QList<FtpReply>> runPipelined(QByteArrayList commands, bool saysUtf8);
    bool begin(CurlClient::Mode mode, const QByteArrayList &commands, const QByteArray &command,
               const CurlClient::Request &request);
    bool canLeaveToLibcurl(const QByteArray &path) const;
    bool startDirect(CurlClient::Mode mode, QByteArrayList commands, const QByteArray &command);
    bool start(CurlClient::Request request);
    bool needsUtf8(CurlClient::Mode mode, const QByteArray &text) const;
    bool wasListingRefused() const;
    static bool wantsEncryption(const QList<FtpReply> &replies);
    static bool isBusy(const QList<FtpReply> &replies);

    SilenceTimer m_timer;
    std::optional<CurlClient> m_client;
    QString m_serverKey;
    QString m_errorString;
    bool m_hasFacts = false;
    bool m_hasDates = true;
    bool m_hasSizes = true;
    bool m_hasUtf8 = false;
    bool m_hasListedAll = false;
    /// Whether a listing has left the server in text mode since libcurl's last request.
    bool m_mayBeText = false;
};
