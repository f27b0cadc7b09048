#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QIcon>
#include <QLabel>
#include <QRegularExpression>

namespace {

/// Whether more than one colour shows, which a missing or blank picture does not manage.
bool showsSomething(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    QImage blank = image;
    if (!image.isNull())
        blank.fill(image.pixelColor(0, 0));
    return image != blank;
}

QPixmap styledWidget(const QString &property, const QString &path)
{
    QLabel label;
    label.setStyleSheet(QString("%1: url('%2');").arg(property, path));
    label.resize(110, 110);
    return label.grab();
}

/// The pictures that the sources and forms ask for.
QSet<QString> namedPictures()
{
    static const QRegularExpression name(R"(:/resources/[\w-]+\.\w+)");
    QSet<QString> paths;
    for (const QString folder : {"app", "engine", "errorreport", "server", "setup", "update"}) {
        QDirIterator sources(PELLIMOR_SOURCE_FOLDER "/" + folder, {"*.cpp", "*.ui"}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (sources.hasNext()) {
            QFile source(sources.next());
            if (!source.open(QIODevice::ReadOnly))
                qFatal("Cannot read %s", qPrintable(source.fileName()));
            for (const auto &match : name.globalMatch(QString::fromUtf8(source.readAll())))
                paths << match.captured();
        }
    }
    return paths;
}

} // namespace

class ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void pictureLoads_data();
    void pictureLoads();
};

void ResourcesTest::pictureLoads_data()
{
    QTest::addColumn<QString>("path");
    QSet<QString> paths = namedPictures();
    for (QDirIterator bundled(":/resources"); bundled.hasNext();)
        paths << bundled.next();
    QVERIFY(!paths.isEmpty());
    for (const QString &path : paths)
        QTest::newRow(qPrintable(path)) << path;
}

void ResourcesTest::pictureLoads()
{
    QFETCH(QString, path);
    QVERIFY(showsSomething(QPixmap(path)));
    QVERIFY(showsSomething(QIcon(path).pixmap(25)));
    QVERIFY(showsSomething(styledWidget("image", path)));
    QVERIFY(showsSomething(styledWidget("border-image", path)));

    // This is how a form loads its icons.
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    QVERIFY(showsSomething(icon.pixmap(25)));
}

int main(int argc, char **argv)
{
    return runTest<ResourcesTest>(argc, argv);
}

#include "ResourcesTest.moc"
