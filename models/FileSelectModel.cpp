#include "models/FileSelectModel.h"

#include <algorithm>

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
        drop(index);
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

void FileSelectModel::drop(const QModelIndex &index)
{
    const QString key = keyAt(index);
    const auto found = std::find_if(m_chosen.cbegin(), m_chosen.cend(),
                                    [&](const QString &chosen) { return isWithin(key, chosen); });
    if (found == m_chosen.cend())
        return;
    const QString outer = *found;
    m_chosen.erase(found);
    chooseAllBut(outer, index);
}

// The entry can be unchecked only where it shows, so each folder between it and the chosen one
// has been listed.
void FileSelectModel::chooseAllBut(const QString &folderKey, const QModelIndex &entry)
{
    for (QModelIndex inside = entry; inside.isValid() && keyAt(inside) != folderKey;
         inside = inside.parent()) {
        const QModelIndex folder = inside.parent();
        for (int row = 0; row < rowCount(folder); ++row) {
            if (row != inside.row())
                m_chosen.insert(keyAt(index(row, 0, folder)));
        }
    }
}
