#include "app/models/FileSelectModel.h"

#include <algorithm>

using Brackwin::FileInfo;

namespace {

QString keyOf(const QString &path, bool isDir)
{
    return isDir && !path.isEmpty() ? '/' + path + '/' : '/' + path;
}

/// Whether `key` is `outer`, or lies inside that folder.
bool isWithin(const QString &key, const QString &outer)
{
    return outer.endsWith('/') ? key.startsWith(outer) : key == outer;
}

bool isCheckBox(const QModelIndex &index, int role)
{
    return role == Qt::CheckStateRole && index.column() == 0;
}

} // namespace

QVariant FileSelectModel::data(const QModelIndex &index, int role) const
{
    return isCheckBox(index, role) ? checkState(keyAt(index)) : FileTreeModel::data(index, role);
}

bool FileSelectModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isCheckBox(index, role))
        return FileTreeModel::setData(index, value, role);
    emit layoutAboutToBeChanged();
    if (value.toInt() == Qt::Checked)
        choose(keyAt(index));
    else if (value.toInt() == Qt::Unchecked)
        drop(keyAt(index));
    emit layoutChanged();
    return true;
}

Qt::ItemFlags FileSelectModel::flags(const QModelIndex &index) const
{
    return FileTreeModel::flags(index).setFlag(Qt::ItemIsUserCheckable, index.column() == 0);
}

QString FileSelectModel::keyAt(const QModelIndex &index) const
{
    return keyOf(filePath(index), isDir(index));
}

Qt::CheckState FileSelectModel::checkState(const QString &key) const
{
    if (std::ranges::any_of(m_chosen, [&](const QString &chosen) { return isWithin(key, chosen); }))
        return Qt::Checked;
    if (std::ranges::any_of(m_chosen, [&](const QString &chosen) { return isWithin(chosen, key); }))
        return Qt::PartiallyChecked;
    return Qt::Unchecked;
}

void FileSelectModel::choose(const QString &key)
{
    if (checkState(key) == Qt::Checked)
        return;
    m_chosen.removeIf([&key](const QString &chosen) { return isWithin(chosen, key); });
    m_chosen.insert(key);
}

void FileSelectModel::drop(const QString &key)
{
    const auto found = std::find_if(m_chosen.cbegin(), m_chosen.cend(),
                                    [&](const QString &chosen) { return isWithin(key, chosen); });
    if (found == m_chosen.cend())
        return;
    const QString outer = *found;
    m_chosen.erase(found);
    chooseAllBut(outer, key);
}

void FileSelectModel::chooseAllBut(const QString &folderKey, const QString &key)
{
    if (folderKey == key)
        return;
    const auto entries = connection().infoDir(folderKey.chopped(1).mid(1), FileInfo::OtherEntry);
    for (const FileInfo &entry : entries.value_or(QList<FileInfo>())) {
        const QString entryKey = keyOf(entry.filePath(), entry.isDir());
        if (isWithin(key, entryKey))
            chooseAllBut(entryKey, key);
        else
            m_chosen.insert(entryKey);
    }
}
