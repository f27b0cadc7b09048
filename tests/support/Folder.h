#pragma once

#include <QDateTime>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

/// The contents of a folder by relative path. An empty folder is a path that ends in "/".
using Tree = QMap<QString, QByteArray>;

template<>
char *QTest::toString(const Tree &tree);

/// The tree below `path`, without links and without the names that Pellimor keeps for itself.
Tree readTree(const QString &path);

/// A real temporary folder for a test to change and to read back. A failed change ends the test.
class Folder
{
public:
    explicit Folder(const Tree &tree = {});

    QString path(const QString &relativePath = {}) const;
    bool exists(const QString &relativePath) const;
    QByteArray read(const QString &relativePath) const;
    Tree tree(const QString &relativePath = {}) const { return readTree(path(relativePath)); }

    /// Writes a file with its missing parents; a path that ends in "/" makes a folder.
    /// A file that was there always gets a later date, however coarse the system's clock is.
    void write(const QString &relativePath, const QByteArray &contents = {}) const;
    void write(const Tree &tree) const;
    void setDate(const QString &relativePath, const QDateTime &date) const;
    void rename(const QString &from, const QString &to) const;
    /// Removes a file, or a folder with its contents.
    void remove(const QString &relativePath) const;

private:
    QTemporaryDir m_folder;
};
