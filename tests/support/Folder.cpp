#include "tests/support/Folder.h"

#include <QDir>

namespace {

void require(bool ok, const QString &path)
{
    if (!ok)
        qFatal("Cannot prepare %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

void collect(const QString &path, const QString &prefix, Tree &tree)
{
    const qsizetype sizeBefore = tree.size();
    const auto filter =
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QFileInfo &entry : QDir(path).entryInfoList(filter)) {
        if (entry.fileName().startsWith("Pellimor_"))
            continue;
        if (entry.isDir())
            collect(entry.filePath(), prefix + entry.fileName() + '/', tree);
        else
            tree.insert(prefix + entry.fileName(), readFile(entry.filePath()));
    }
    if (tree.size() == sizeBefore && !prefix.isEmpty())
        tree.insert(prefix, {});
}

} // namespace

template<>
char *QTest::toString(const Tree &tree)
{
    constexpr qsizetype shownBytes = 16;
    QByteArrayList entries;
    for (const auto &[path, contents] : tree.asKeyValueRange())
        entries.append(path.toUtf8() + '=' + contents.left(shownBytes).toPercentEncoding(" "));
    return qstrdup(('{' + entries.join(", ") + '}').constData());
}

Tree readTree(const QString &path)
{
    Tree tree;
    collect(path, {}, tree);
    return tree;
}

Folder::Folder(const Tree &tree)
{
    require(m_folder.isValid(), m_folder.errorString());
    write(tree);
}

QString Folder::path(const QString &relativePath) const
{
    return relativePath.isEmpty() ? m_folder.path() : m_folder.path() + '/' + relativePath;
}

bool Folder::exists(const QString &relativePath) const
{
    return QFileInfo::exists(path(relativePath));
}

QByteArray Folder::read(const QString &relativePath) const
{
    return readFile(path(relativePath));
}

void Folder::write(const QString &relativePath, const QByteArray &contents) const
{
    const QFileInfo before(path(relativePath));
    const QDateTime oldDate = before.lastModified();
    require(QDir().mkpath(before.path()), relativePath);
    if (relativePath.endsWith('/'))
        return;

    QFile file(path(relativePath));
    require(file.open(QFile::WriteOnly) && file.write(contents) == contents.size() && file.flush(),
            relativePath);
    if (oldDate.isValid() && file.fileTime(QFile::FileModificationTime) <= oldDate)
        setDate(relativePath, oldDate.addMSecs(1));
}

void Folder::write(const Tree &tree) const
{
    for (const auto &[relativePath, contents] : tree.asKeyValueRange())
        write(relativePath, contents);
}

void Folder::setDate(const QString &relativePath, const QDateTime &date) const
{
    QFile file(path(relativePath));
    require(file.open(QFile::ReadOnly) && file.setFileTime(date, QFile::FileModificationTime),
            relativePath);
}

void Folder::rename(const QString &from, const QString &to) const
{
    require(QDir().mkpath(QFileInfo(path(to)).path()) && QDir().rename(path(from), path(to)), from);
}

void Folder::remove(const QString &relativePath) const
{
    const QFileInfo entry(path(relativePath));
    const bool isFolder = entry.isDir() && !entry.isSymLink();
    require(isFolder ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath()),
            relativePath);
}
