#pragma once

#include "lanvoy/NetFileInfo.h"
#include "lanvoy/NetFileStream.h"

#include <QHostAddress>

#include <memory>
#include <optional>

/// Reads and changes the files of a computer that runs a Server. Every call blocks, and none needs
/// an event loop. One thread at a time may use it.
///
/// A call that fails on the wire emits error() and closes the connection; a request that the
/// server refuses does neither.
class LANVOY_EXPORT Client : public QObject
{
    Q_OBJECT

public:
    Client();

    /// While the borrowed flag is set, a server that stays silent is given up on sooner.
    void setStopFlag(const std::atomic<bool> *flag) { m_stopFlag = flag; }

    [[nodiscard]] bool connectToHost(const QHostAddress &address);
    /// Takes a name or an address.
    [[nodiscard]] bool connectToHost(const QString &host);
    bool connected() const;
    [[nodiscard]] bool login(const QString &password);
    /// Closes the connection. Always true.
    bool logout();

    [[nodiscard]] bool existsFile(const QString &path);
    [[nodiscard]] bool existsDir(const QString &path);
    [[nodiscard]] bool changeDir(const QString &path);
    [[nodiscard]] bool removeFile(const QString &path);
    [[nodiscard]] bool renameFile(const QString &from, const QString &to);
    [[nodiscard]] bool makeDir(const QString &path);
    [[nodiscard]] bool makePath(const QString &path);
    [[nodiscard]] bool removeDir(const QString &path);
    [[nodiscard]] bool renameDir(const QString &from, const QString &to);
    bool hideFile(const QString &path);
    /// Empty at the virtual root and after a failure.
    [[nodiscard]] QString currentDir();

    /// No value after a failure; a missing entry is one that does not exist().
    [[nodiscard]] std::optional<NetFileInfo> info(const QString &path);
    /// No value when the folder is missing or could not be listed in full.
    [[nodiscard]] std::optional<QStringList> listDir(const QString &path,
                                                     NetFileInfo::NetEntryType filter);
    [[nodiscard]] std::optional<QList<NetFileInfo>> infoDir(const QString &path,
                                                            NetFileInfo::NetEntryType filter);

    /// Never null: a file that did not open gives a stream that is not valid.
    [[nodiscard]] std::unique_ptr<NetFileStream> read(const QString &path);
    /// Creates or truncates the file.
    [[nodiscard]] std::unique_ptr<NetFileStream> write(const QString &path);

signals:
    void error(int socketError, const QString &message);

private:
    Channel channel();
    template<typename... Paths>
    std::optional<QByteArray> request(qint8 code, const Paths &...paths);
    /// Sends the request and returns the status byte of its reply.
    std::optional<qint8> exchange(const std::optional<QByteArray> &request);
    bool succeeds(const std::optional<QByteArray> &request);
    template<typename Item>
    std::optional<QList<Item>> list(qint8 code, const QString &path,
                                    NetFileInfo::NetEntryType filter);
    std::unique_ptr<NetFileStream> open(qint8 code, const QString &path);

    QTcpSocket m_socket;
    const std::atomic<bool> *m_stopFlag = nullptr;
};
