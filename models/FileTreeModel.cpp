#include "models/FileTreeModel.h"

#include "models/ConnectionThread.h"

#include <QDebug>

using Brackwin::FileInfo;

namespace {

QVariantList headers(bool foldersOnly)
{
    return foldersOnly ? QVariantList{"Name"} : QVariantList{"Name", "Size", "Date Modified"};
}

struct Login
{
    IConnection::ConnectResult result = IConnection::ConnectUnreachable;
    QString error;
};

} // namespace

FileTreeModel::FileTreeModel(std::unique_ptr<IConnection> connection, const QString &rootLabel,
                             bool foldersOnly, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<FileItem>(headers(foldersOnly), nullptr))
    , m_rootLabel(rootLabel)
    , m_foldersOnly(foldersOnly)
    , m_connection(std::make_unique<ConnectionThread>(std::move(connection)))
{
    ask<Login>(
        [](IConnection &location) {
            return Login{location.connect(), location.errorString()};
        },
        [this](const Login &login) { endLogin(login.result, login.error); });
}

FileTreeModel::~FileTreeModel() = default;

QString FileTreeModel::filePath(const QModelIndex &index) const
{
    return itemAt(index).path();
}

bool FileTreeModel::isDir(const QModelIndex &index) const
{
    return itemAt(index).isDir();
}

void FileTreeModel::createFolder(const QModelIndex &parent, const QString &name)
{
    FileItem &item = itemAt(parent);
    const QString path = Brackwin::joinPath(item.path(), name);
    if (!IConnection::isValidName(name))
        return emit folderCreated({});
    ask<std::optional<FileInfo>>(
        [path](IConnection &location) -> std::optional<FileInfo> {
            if (!location.makeDir(path))
                return std::nullopt;
            return location.fileInfo(path).value_or(FileInfo());
        },
        [this, &item, name](const std::optional<FileInfo> &entry) {
            endFolder(item, name, entry);
        });
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, itemAt(parent).child(row));
}

QModelIndex FileTreeModel::parent(const QModelIndex &index) const
{
    const FileItem *parent = itemAt(index).parent();
    return parent && parent != m_root.get() ? indexOf(*parent) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    return hasChildren(parent) ? itemAt(parent).childCount() : 0;
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return m_root->columnCount();
}

bool FileTreeModel::hasChildren(const QModelIndex &parent) const
{
    return parent.column() <= 0 && itemAt(parent).mayHaveChildren();
}

// The top row is there once the login has succeeded, and it lists itself then.
bool FileTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const FileItem &item = itemAt(parent);
    return parent.isValid() && hasChildren(parent) && !item.isListed()
           && !m_beingListed.contains(&item);
}

void FileTreeModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        list(itemAt(parent));
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const FileItem &item = itemAt(index);
    if (role == Qt::DecorationRole && index.column() == 0)
        return m_icons.iconForEntry(item.path(), item.isDir());
    return role == Qt::DisplayRole ? item.value(index.column()) : QVariant();
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const bool isTitle = orientation == Qt::Horizontal && role == Qt::DisplayRole;
    return isTitle ? m_root->value(section) : QVariant();
}

// While questions are open the user sees that the location is being waited for, and can stop.
template<typename Answer>
void FileTreeModel::ask(std::function<Answer(IConnection &)> question,
                        std::function<void(const Answer &)> then)
{
    if (m_openQuestions++ == 0)
        emit busyChanged(true);
    m_connection->ask<Answer>(std::move(question), [this, then](const Answer &answer) {
        then(answer);
        if (--m_openQuestions == 0)
            emit busyChanged(false);
    });
}

void FileTreeModel::endLogin(IConnection::ConnectResult result, const QString &error)
{
    m_loginResult = result;
    m_loginError = error;
    if (result != IConnection::ConnectOk) {
        m_root->setMayHaveChildren(false);
        return emit loginFinished();
    }
    const auto columns =
        m_foldersOnly ? QVariantList{m_rootLabel} : QVariantList{m_rootLabel, "", ""};
    beginInsertRows({}, 0, 0);
    m_root->append(std::make_unique<FileItem>(columns, m_root.get()));
    endInsertRows();
    m_root->setListed();
    // The view shows the top row open, so its folders are wanted at once. A view may have asked
    // for them already, as the row came.
    fetchMore(index(0, 0));
    emit loginFinished();
}

void FileTreeModel::list(FileItem &item, std::function<void()> then)
{
    m_beingListed.insert(&item);
    const QString path = item.path();
    const auto filter = m_foldersOnly ? FileInfo::DirEntry : FileInfo::OtherEntry;
    ask<std::optional<QList<FileInfo>>>(
        [path, filter](IConnection &location) { return location.infoDir(path, filter); },
        [this, &item, then](const std::optional<QList<FileInfo>> &entries) {
            m_beingListed.remove(&item);
            endListing(item, entries.value_or(QList<FileInfo>()));
            if (then)
                then();
        });
}

// A folder that could not be listed shows as empty, as it did before the listing was asked for
// in the background.
void FileTreeModel::endListing(FileItem &item, const QList<FileInfo> &entries)
{
    item.setListed();
    const QModelIndex parent = indexOf(item);
    if (entries.isEmpty()) {
        // The view then drops the sign that the row can be opened.
        emit layoutAboutToBeChanged({parent});
        item.setMayHaveChildren(false);
        emit layoutChanged({parent});
        return;
    }
    beginInsertRows(parent, 0, int(entries.size()) - 1);
    for (const FileInfo &entry : entries)
        item.append(std::make_unique<FileItem>(entry, &item));
    endInsertRows();
}

void FileTreeModel::endFolder(FileItem &parent, const QString &name,
                              const std::optional<FileInfo> &entry)
{
    if (!entry)
        return emit folderCreated({});
    // Listed now, the parent shows the new folder with the rest.
    if (!parent.isListed() && !m_beingListed.contains(&parent)) {
        const QString path = Brackwin::joinPath(parent.path(), name);
        return list(parent, [this, &parent, path] {
            const FileItem *folder = parent.childWithPath(path);
            emit folderCreated(folder ? indexOf(*folder) : QModelIndex());
        });
    }
    showFolder(parent, name, *entry);
}

void FileTreeModel::showFolder(FileItem &parent, const QString &name, const FileInfo &entry)
{
    FileInfo folder = entry;
    if (!folder.isDir())
        folder = FileInfo(name, FileInfo::DirEntry, 0, QDateTime::currentMSecsSinceEpoch());
    folder.setLocation(parent.path(), name);
    if (const FileItem *listed = parent.childWithPath(folder.filePath()))
        return emit folderCreated(indexOf(*listed));

    const int row = parent.sortedRow(folder.filePath());
    if (!parent.mayHaveChildren()) {
        emit layoutAboutToBeChanged({indexOf(parent)});
        parent.setMayHaveChildren(true);
        emit layoutChanged({indexOf(parent)});
    }
    beginInsertRows(indexOf(parent), row, row);
    parent.insert(row, std::make_unique<FileItem>(folder, &parent));
    endInsertRows();
    emit folderCreated(index(row, 0, indexOf(parent)));
}

FileItem &FileTreeModel::itemAt(const QModelIndex &index) const
{
    return index.isValid() ? *static_cast<FileItem *>(index.internalPointer()) : *m_root;
}

QModelIndex FileTreeModel::indexOf(const FileItem &item) const
{
    return &item == m_root.get() ? QModelIndex() : createIndex(item.row(), 0, &item);
}
