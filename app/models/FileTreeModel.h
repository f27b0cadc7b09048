#pragma once

#include "app/models/FileItem.h"
#include "app/models/IconCache.h"
#include "connection/IConnection.h"

#include <QAbstractItemModel>

/// The folders, and on request the files, of a location, below one top row for the location itself.
/// A folder is listed when a view first asks for its rows; that blocks until the location answers.
class FileTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /// Connects at once. When that fails the model has no rows.
    FileTreeModel(std::unique_ptr<IConnection> connection, const QString &rootLabel,
                  bool foldersOnly, QObject *parent = nullptr);
    ~FileTreeModel() override;

    IConnection::ConnectResult loginResult() const { return m_loginResult; }
    /// What the connection has to add about a failed login, if anything.
    QString loginError() const { return m_connection->errorString(); }

    /// The path inside the location, which is empty for the top row.
    QString filePath(const QModelIndex &index) const;
    bool isDir(const QModelIndex &index) const;
    /// Makes the folder in the location and shows it.
    [[nodiscard]] bool createFolder(const QModelIndex &parent, const QString &name);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    IConnection &connection() const { return *m_connection; }

private:
    FileItem &itemAt(const QModelIndex &index) const;
    void populate(FileItem &item) const;
    void updatePersistentRows();

    std::unique_ptr<IConnection> m_connection;
    std::unique_ptr<FileItem> m_root; ///< Invisible; its columns are the headers.
    IconCache m_icons;
    bool m_foldersOnly;
    IConnection::ConnectResult m_loginResult;
};
