#include "tests/engine/support/RandomChanges.h"

#include "connection/FileInfo.h"

#include <QFileInfo>

namespace {

void giveOwnDate(const Folder &folder, const QString &path)
{
    static QDateTime date = QDateTime::currentDateTime();
    folder.setDate(path, date = date.addMSecs(10));
}

void writeAtRandom(const Folder &folder, const QString &path, QRandomGenerator &random)
{
    folder.write(path, QByteArray::number(random.bounded(1000, 9999)));
    giveOwnDate(folder, path);
}

} // namespace

void giveOwnDates(const Folder &folder)
{
    for (const QString &path : folder.tree().keys()) {
        if (!path.endsWith('/'))
            giveOwnDate(folder, path);
    }
}

void changeAtRandom(const Folder &folder, QRandomGenerator &random)
{
    const auto freePath = [&] {
        QString path;
        for (int depth = random.bounded(1, 4); depth > 0; --depth) {
            if (QFileInfo(folder.path(path)).isFile())
                folder.remove(path);
            path = Brackwin::joinPath(path, QChar('a' + random.bounded(3)));
        }
        return path;
    };
    for (int change = 0; change < 6; ++change) {
        const QString path = freePath();
        const QString other = freePath();
        const int choice = random.bounded(4);
        if (choice == 0 && folder.exists(path))
            folder.remove(path);
        else if (choice == 1 && folder.exists(path) && !folder.exists(other)
                 && !other.startsWith(path))
            folder.rename(path, other);
        else if (!folder.exists(path) || QFileInfo(folder.path(path)).isFile())
            writeAtRandom(folder, path, random);
    }
}
