#pragma once

#include "lanvoy/Protocol.h"
#include "platform/FolderEntry.h"

class Channel;
class Upload;

/// Carries out the requests of one connection on this computer's files.
///
/// Each request's function reads its own arguments. It returns true when the request was served,
/// whatever status it answered, and false when the connection must be closed.
class RequestHandler
{
public:
    RequestHandler(Channel &channel, QString password);

    /// Waits for the next request and serves it.
    [[nodiscard]] bool processRequest();

private:
    using Records = QList<Protocol::EntryRecord>;

    bool login();
    bool listDir();
    bool infoDir();
    bool exists(bool isFile);
    bool info();
    bool currentDir();
    bool changeDir();
    bool removeFile();
    bool renameFile();
    bool makeDir();
    bool makePath();
    bool removeDir();
    bool renameDir();
    bool read();
    bool write();
    bool hideFile();

    template<typename Action>
    bool serveEntry(Action action);
    template<typename Action>
    bool serveRename(Action action);
    template<typename Item, typename ToItem>
    bool serveListing(ToItem toItem);

    std::optional<Records> list(const QString &path, Protocol::EntryFilter filter) const;
    bool makeFolders(const QString &path) const;
    bool sendChunks(const FileDescriptor &file);
    bool receiveChunks(Upload &upload);

    QString absolutePath(const QString &path) const;
    FolderEntry locate(const QString &path) const;

    bool reply(const QByteArray &bytes);
    bool replyStatus(bool success);
    template<typename Length, typename Payload>
    bool replyWith(const Payload &payload);

    Channel &m_channel;
    const QString m_password;
    bool m_loggedIn = false;
    /// As the client named it. Never null, which would be sent as other bytes than empty.
    QString m_currentDir = "";
};
