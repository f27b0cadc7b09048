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

    /// Whether the text can be part of a command. A line end in it would start another one, and
    /// libcurl refuses the other control characters too. Nothing is sent that fails this.
    static bool isSendable(QByteArrayView text);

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

    /// Sends all the commands, at once where it can, and gives one reply for each.
    [[nodiscard]] QList<FtpReply> run(const QByteArrayList &commands);
    /// Whether the last of the commands has succeeded.
    [[nodiscard]] bool perform(const QByteArrayList &commands);
    /// What a listing command sends for the folder, byte for byte.
    [[nodiscard]] std::optional<QByteArray> list(const QByteArray &folder, const char *command);
    /// The output of LIST, with the dot files wherever the server can be asked for them.
    [[nodiscard]] std::optional<QByteArray> listAll(const QByteArray &folder);
    /// Null when the server does not start the transfer.
    [[nodiscard]] std::unique_ptr<IFileStream> transfer(CurlClient::Mode mode,
                                                        const QByteArray &path);

private:
    std::optional<QList<FtpReply>> askFeatures(const QByteArrayList &commands);
    std::optional<QList<FtpReply>> runAtOnce(QByteArrayList commands, bool saysUtf8);
    bool startAtOnce(CurlClient::Mode mode, QByteArrayList commands, const QByteArray &command);
    bool start(CurlClient::Request request);
    bool needsUtf8(CurlClient::Mode mode, const QByteArray &text) const;
    bool wasListingRefused() const;
    FtpFileStream::Arrival hasArrived(const QByteArray &path, qint64 size);

    SilenceTimer m_timer;
    std::optional<CurlClient> m_client;
    QString m_errorString;
    bool m_hasFacts = false;
    bool m_hasUtf8 = false;
    bool m_hasListedAll = false;
    /// Whether a listing has left the server in text mode since libcurl's last request.
    bool m_mayBeText = false;
};
