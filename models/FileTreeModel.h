#pragma once

#include "connection/IConnection.h"
#include "models/FileItem.h"
#include "models/IconCache.h"

#include <QAbstractItemModel>
#include <QSet>

#include <functional>
#include <optional>

class ConnectionThread;

/// The folders, and on request the files, of a location, below one top row for the location itself.
/// The location is asked in a thread of its own: the top row comes once it has let the model in,
/// and a folder's rows once it has been listed, which happens when a view first opens it.
class FileTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /// Begins to connect.
    FileTreeModel(std::unique_ptr<IConnection> connection, const QString &rootLabel,
                  bool foldersOnly, QObject *parent = nullptr);
    ~FileTreeModel() override;

    QString rootLabel() const { return m_rootLabel; }
    /// Whether the location has yet to answer the login.
    bool isConnecting() const { return !m_loginResult; }
    /// Unreachable while it is connecting.
    IConnection::ConnectResult loginResult() const
    {
        return m_loginResult.value_or(IConnection::ConnectUnreachable);
    }
    /// What the connection has to add about a failed login, if anything.
    QString loginError() const { return m_loginError; }
    /// Whether the location has yet to answer a question.
    bool isBusy() const { return m_openQuestions > 0; }

    /// The path inside the location, which is empty for the top row.
    QString filePath(const QModelIndex &index) const;
    bool isDir(const QModelIndex &index) const;
    /// Makes the folder in the location, and shows it. folderCreated() tells how that went.
    void createFolder(const QModelIndex &parent, const QString &name);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    /// The location has answered the login; loginResult() says how.
    void loginFinished();
    void busyChanged(bool busy);
    /// The row of the new folder, or an invalid index when it could not be made.
    void folderCreated(const QModelIndex &folder);

private:
    template<typename Answer>
    void ask(std::function<Answer(IConnection &)> question,
             std::function<void(const Answer &)> then);
    void endLogin(IConnection::ConnectResult result, const QString &error);
    void list(FileItem &item, std::function<void()> then = {});
    void endListing(FileItem &item, const QList<Brackwin::FileInfo> &entries);
    void endFolder(FileItem &parent, const QString &name,
                   const std::optional<Brackwin::FileInfo> &entry);
    void showFolder(FileItem &parent, const QString &name, const Brackwin::FileInfo &entry);

    FileItem &itemAt(const QModelIndex &index) const;
    QModelIndex indexOf(const FileItem &item) const;

    std::unique_ptr<FileItem> m_root; ///< Invisible; its columns are the headers.
    IconCache m_icons;
    QString m_rootLabel;
    bool m_foldersOnly;
    std::optional<IConnection::ConnectResult> m_loginResult;
    QString m_loginError;
    QSet<const FileItem *> m_beingListed;
    int m_openQuestions = 0;
    std::unique_ptr<ConnectionThread> m_connection;
};
